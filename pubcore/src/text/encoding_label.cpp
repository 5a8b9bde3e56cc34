/*
 * Looks up encoding labels in a constant table that is sorted for binary search.
 * encoding_for_label trims and lower-cases what it is given, searches the table and returns the
 * pair of names stored with the label. Many labels share one encoding, so the pairs are named
 * constants and the table just refers to them. The decoder then chooses its road by the first name
 * and opens ICU converters by the second.
 */
#include "text/encoding_label.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace pubcore::text {
namespace {

// One row of the table. The label must be in lower case, since the text searched for has been
// folded before the comparison.
struct Label {
  std::string_view label;
  // Its views point at string literals, so a copy given to a caller stays valid for the whole run
  // of the program.
  Encoding encoding;
};

// WHATWG name -> ICU converter. EUC-KR, ISO-8859-16 and x-user-defined are decoded by our own code
// (empty ICU name).
constexpr Encoding kUtf8{"UTF-8", "UTF-8"};
// A full converter name such as this one selects one exact ICU mapping table, where a plain alias
// leaves the choice to ICU's alias list.
constexpr Encoding kIbm866{"IBM866", "ibm-866_P100-1995"};
constexpr Encoding kIso2{"ISO-8859-2", "ISO-8859-2"};
constexpr Encoding kIso3{"ISO-8859-3", "ISO-8859-3"};
constexpr Encoding kIso4{"ISO-8859-4", "ISO-8859-4"};
constexpr Encoding kIso5{"ISO-8859-5", "ISO-8859-5"};
constexpr Encoding kIso6{"ISO-8859-6", "ISO-8859-6"};
constexpr Encoding kIso7{"ISO-8859-7", "ISO-8859-7"};
constexpr Encoding kIso8{"ISO-8859-8", "ISO-8859-8"};
// Shares the converter of ISO-8859-8, because the bytes stand for the same characters. The
// separate name records that the text is in logical order, not visual order, as the labels
// "logical" and "visual" show.
constexpr Encoding kIso8i{"ISO-8859-8-I", "ISO-8859-8"};
constexpr Encoding kIso10{"ISO-8859-10", "iso-8859_10-1998"};
constexpr Encoding kIso13{"ISO-8859-13", "ISO-8859-13"};
constexpr Encoding kIso14{"ISO-8859-14", "iso-8859_14-1998"};
constexpr Encoding kIso15{"ISO-8859-15", "ISO-8859-15"};
// decode() finds our own decoder by comparing this name, so the spelling has to be the same in
// both places. The same goes for EUC-KR and x-user-defined.
constexpr Encoding kIso16{"ISO-8859-16", ""};
constexpr Encoding kKoi8r{"KOI8-R", "KOI8-R"};
constexpr Encoding kKoi8u{"KOI8-U", "ibm-1168_P100-2002"};
constexpr Encoding kMacintosh{"macintosh", "macos-0_2-10.2"};
// Also serves the labels for ISO-8859-11 and TIS-620, which have no encoding of their own here.
constexpr Encoding kWin874{"windows-874", "windows-874-2000"};
constexpr Encoding kWin1250{"windows-1250", "windows-1250"};
constexpr Encoding kWin1251{"windows-1251", "windows-1251"};
// Also stands in for ASCII and ISO-8859-1, as the web requires. Text labelled "latin1" therefore
// gets printable characters in the range 0x80 to 0x9F: byte 0x80 gives the euro sign, not a
// control character.
constexpr Encoding kWin1252{"windows-1252", "windows-1252"};
constexpr Encoding kWin1253{"windows-1253", "windows-1253"};
// Takes the place of ISO-8859-9 in the same way, so "latin5" and "iso-8859-9" lead here.
constexpr Encoding kWin1254{"windows-1254", "windows-1254"};
constexpr Encoding kWin1255{"windows-1255", "windows-1255"};
constexpr Encoding kWin1256{"windows-1256", "windows-1256"};
constexpr Encoding kWin1257{"windows-1257", "windows-1257"};
constexpr Encoding kWin1258{"windows-1258", "windows-1258"};
// Covers the label "x-mac-ukrainian" too.
constexpr Encoding kMacCyrillic{"x-mac-cyrillic", "macos-7_3-10.2"};
constexpr Encoding kGbk{"GBK", "gb18030"};  // the web decodes GBK with the gb18030 decoder
// Decodes just like GBK above; the two stay apart so that the name still tells which one was asked
// for.
constexpr Encoding kGb18030{"gb18030", "gb18030"};
constexpr Encoding kBig5{"Big5", "ibm-1375_P100-2008"};  // Big5-HKSCS
constexpr Encoding kEucJp{"EUC-JP", "ibm-33722_P12A_P12A-2009_U2"};
// ICU reads what follows the comma as options: the locale and version pick the Japanese variant of
// its ISO-2022 converter.
constexpr Encoding kIso2022Jp{"ISO-2022-JP", "ISO_2022,locale=ja,version=0"};
// The labels of the Windows variant, "windows-31j" and "ms932", come here as well.
constexpr Encoding kShiftJis{"Shift_JIS", "ibm-943_P15A-2003"};
// "windows-949" and the KS C 5601 labels also name this one, which fits decode_euc_kr, whose index
// is built from the Windows Korean code page.
constexpr Encoding kEucKr{"EUC-KR", ""};
constexpr Encoding kUtf16be{"UTF-16BE", "UTF-16BE"};
// Labels that give no byte order, such as "utf-16", "unicode" and "ucs-2", mean little-endian.
// Big-endian has to be named outright.
constexpr Encoding kUtf16le{"UTF-16LE", "UTF-16LE"};
constexpr Encoding kUserDefined{"x-user-defined", ""};

// Sorted by label for binary search. The "replacement" labels (iso-2022-kr, hz-gb-2312, ...) are left out
// on purpose: decoding a document to a single U+FFFD would lose it, so they name nothing here.
constexpr std::array kLabels = std::to_array<Label>({
    {"866", kIbm866},
    {"ansi_x3.4-1968", kWin1252},
    {"arabic", kIso6},
    {"ascii", kWin1252},
    {"asmo-708", kIso6},
    {"big5", kBig5},
    {"big5-hkscs", kBig5},
    {"chinese", kGbk},
    {"cn-big5", kBig5},
    {"cp1250", kWin1250},
    {"cp1251", kWin1251},
    {"cp1252", kWin1252},
    {"cp1253", kWin1253},
    {"cp1254", kWin1254},
    {"cp1255", kWin1255},
    {"cp1256", kWin1256},
    {"cp1257", kWin1257},
    {"cp1258", kWin1258},
    {"cp819", kWin1252},
    {"cp866", kIbm866},
    {"csbig5", kBig5},
    {"cseuckr", kEucKr},
    {"cseucpkdfmtjapanese", kEucJp},
    {"csgb2312", kGbk},
    {"csibm866", kIbm866},
    {"csiso2022jp", kIso2022Jp},
    {"csiso58gb231280", kGbk},
    {"csiso88596e", kIso6},
    {"csiso88596i", kIso6},
    {"csiso88598e", kIso8},
    {"csiso88598i", kIso8i},
    {"csisolatin1", kWin1252},
    {"csisolatin2", kIso2},
    {"csisolatin3", kIso3},
    {"csisolatin4", kIso4},
    {"csisolatin5", kWin1254},
    {"csisolatin6", kIso10},
    {"csisolatin9", kIso15},
    {"csisolatinarabic", kIso6},
    {"csisolatincyrillic", kIso5},
    {"csisolatingreek", kIso7},
    {"csisolatinhebrew", kIso8},
    {"cskoi8r", kKoi8r},
    {"csksc56011987", kEucKr},
    {"csmacintosh", kMacintosh},
    {"csshiftjis", kShiftJis},
    {"csunicode", kUtf16le},
    {"cyrillic", kIso5},
    {"dos-874", kWin874},
    {"ecma-114", kIso6},
    {"ecma-118", kIso7},
    {"elot_928", kIso7},
    {"euc-jp", kEucJp},
    {"euc-kr", kEucKr},
    {"gb18030", kGb18030},
    {"gb2312", kGbk},
    {"gb_2312", kGbk},
    {"gb_2312-80", kGbk},
    {"gbk", kGbk},
    {"greek", kIso7},
    {"greek8", kIso7},
    {"hebrew", kIso8},
    {"ibm819", kWin1252},
    {"ibm866", kIbm866},
    {"iso-10646-ucs-2", kUtf16le},
    {"iso-2022-jp", kIso2022Jp},
    {"iso-8859-1", kWin1252},
    {"iso-8859-10", kIso10},
    {"iso-8859-11", kWin874},
    {"iso-8859-13", kIso13},
    {"iso-8859-14", kIso14},
    {"iso-8859-15", kIso15},
    {"iso-8859-16", kIso16},
    {"iso-8859-2", kIso2},
    {"iso-8859-3", kIso3},
    {"iso-8859-4", kIso4},
    {"iso-8859-5", kIso5},
    {"iso-8859-6", kIso6},
    {"iso-8859-6-e", kIso6},
    {"iso-8859-6-i", kIso6},
    {"iso-8859-7", kIso7},
    {"iso-8859-8", kIso8},
    {"iso-8859-8-e", kIso8},
    {"iso-8859-8-i", kIso8i},
    {"iso-8859-9", kWin1254},
    {"iso-ir-100", kWin1252},
    {"iso-ir-101", kIso2},
    {"iso-ir-109", kIso3},
    {"iso-ir-110", kIso4},
    {"iso-ir-126", kIso7},
    {"iso-ir-127", kIso6},
    {"iso-ir-138", kIso8},
    {"iso-ir-144", kIso5},
    {"iso-ir-148", kWin1254},
    {"iso-ir-149", kEucKr},
    {"iso-ir-157", kIso10},
    {"iso-ir-58", kGbk},
    {"iso8859-1", kWin1252},
    {"iso8859-10", kIso10},
    {"iso8859-11", kWin874},
    {"iso8859-13", kIso13},
    {"iso8859-14", kIso14},
    {"iso8859-15", kIso15},
    {"iso8859-2", kIso2},
    {"iso8859-3", kIso3},
    {"iso8859-4", kIso4},
    {"iso8859-5", kIso5},
    {"iso8859-6", kIso6},
    {"iso8859-7", kIso7},
    {"iso8859-8", kIso8},
    {"iso8859-9", kWin1254},
    {"iso88591", kWin1252},
    {"iso885910", kIso10},
    {"iso885911", kWin874},
    {"iso885913", kIso13},
    {"iso885914", kIso14},
    {"iso885915", kIso15},
    {"iso88592", kIso2},
    {"iso88593", kIso3},
    {"iso88594", kIso4},
    {"iso88595", kIso5},
    {"iso88596", kIso6},
    {"iso88597", kIso7},
    {"iso88598", kIso8},
    {"iso88599", kWin1254},
    {"iso_8859-1", kWin1252},
    {"iso_8859-15", kIso15},
    {"iso_8859-1:1987", kWin1252},
    {"iso_8859-2", kIso2},
    {"iso_8859-2:1987", kIso2},
    {"iso_8859-3", kIso3},
    {"iso_8859-3:1988", kIso3},
    {"iso_8859-4", kIso4},
    {"iso_8859-4:1988", kIso4},
    {"iso_8859-5", kIso5},
    {"iso_8859-5:1988", kIso5},
    {"iso_8859-6", kIso6},
    {"iso_8859-6:1987", kIso6},
    {"iso_8859-7", kIso7},
    {"iso_8859-7:1987", kIso7},
    {"iso_8859-8", kIso8},
    {"iso_8859-8:1988", kIso8},
    {"iso_8859-9", kWin1254},
    {"iso_8859-9:1989", kWin1254},
    {"koi", kKoi8r},
    {"koi8", kKoi8r},
    {"koi8-r", kKoi8r},
    {"koi8-ru", kKoi8u},
    {"koi8-u", kKoi8u},
    {"koi8_r", kKoi8r},
    {"korean", kEucKr},
    {"ks_c_5601-1987", kEucKr},
    {"ks_c_5601-1989", kEucKr},
    {"ksc5601", kEucKr},
    {"ksc_5601", kEucKr},
    {"l1", kWin1252},
    {"l2", kIso2},
    {"l3", kIso3},
    {"l4", kIso4},
    {"l5", kWin1254},
    {"l6", kIso10},
    {"l9", kIso15},
    {"latin1", kWin1252},
    {"latin2", kIso2},
    {"latin3", kIso3},
    {"latin4", kIso4},
    {"latin5", kWin1254},
    {"latin6", kIso10},
    {"logical", kIso8i},
    {"mac", kMacintosh},
    {"macintosh", kMacintosh},
    {"ms932", kShiftJis},
    {"ms_kanji", kShiftJis},
    {"shift-jis", kShiftJis},
    {"shift_jis", kShiftJis},
    {"sjis", kShiftJis},
    {"sun_eu_greek", kIso7},
    {"tis-620", kWin874},
    {"ucs-2", kUtf16le},
    {"unicode", kUtf16le},
    {"unicode-1-1-utf-8", kUtf8},
    {"unicode11utf8", kUtf8},
    {"unicode20utf8", kUtf8},
    {"unicodefeff", kUtf16le},
    {"unicodefffe", kUtf16be},
    {"us-ascii", kWin1252},
    {"utf-16", kUtf16le},
    {"utf-16be", kUtf16be},
    {"utf-16le", kUtf16le},
    {"utf-8", kUtf8},
    {"utf8", kUtf8},
    {"visual", kIso8},
    {"windows-1250", kWin1250},
    {"windows-1251", kWin1251},
    {"windows-1252", kWin1252},
    {"windows-1253", kWin1253},
    {"windows-1254", kWin1254},
    {"windows-1255", kWin1255},
    {"windows-1256", kWin1256},
    {"windows-1257", kWin1257},
    {"windows-1258", kWin1258},
    {"windows-31j", kShiftJis},
    {"windows-874", kWin874},
    {"windows-949", kEucKr},
    {"x-cp1250", kWin1250},
    {"x-cp1251", kWin1251},
    {"x-cp1252", kWin1252},
    {"x-cp1253", kWin1253},
    {"x-cp1254", kWin1254},
    {"x-cp1255", kWin1255},
    {"x-cp1256", kWin1256},
    {"x-cp1257", kWin1257},
    {"x-cp1258", kWin1258},
    {"x-euc-jp", kEucJp},
    {"x-gbk", kGbk},
    {"x-mac-cyrillic", kMacCyrillic},
    {"x-mac-roman", kMacintosh},
    {"x-mac-ukrainian", kMacCyrillic},
    {"x-sjis", kShiftJis},
    {"x-unicode20utf8", kUtf8},
    {"x-user-defined", kUserDefined},
    {"x-x-big5", kBig5},
});

// The vertical tab is not in this set, so a label with one at either end is not found.
constexpr bool is_ascii_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// Given " UTF8\n", the trimming leaves "UTF8", folding makes it "utf8", and the row for that label
// yields UTF-8. A label that is empty or just white space matches no row and gives nothing.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white(label.back())) label.remove_suffix(1);
  std::string lower(label);
  std::ranges::transform(lower, lower.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
  // The search compares bytes, so a new row must go in at its byte position or it may not be
  // found. Digits come before ":", which puts "iso_8859-15" ahead of "iso_8859-1:1987", and "-"
  // comes before "_", which puts "koi8-u" ahead of "koi8_r".
  const auto it = std::ranges::lower_bound(kLabels, std::string_view(lower), {}, &Label::label);
  // lower_bound gives the first label not less than the one sought, not necessarily an equal one:
  // "utf-7" lands on "utf-8" and is turned down here. The end must be tested before the row is
  // read.
  if (it == kLabels.end() || it->label != lower) return std::nullopt;
  return it->encoding;
}

// Compares the name, so it holds for whichever label led to UTF-8, and agrees with the test
// decode() makes.
bool is_utf8(const Encoding& encoding) { return encoding.name == "UTF-8"; }

}  // namespace pubcore::text
