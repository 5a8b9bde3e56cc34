/*
 * Parses the voice's JSON text straight into plain structs, with no document tree in between. A
 * parse function gives parse_whole a callback, which drives one Reader with a single cursor over
 * the text; records are described by lists of Field, whose callbacks store values through
 * references into the result. A step that cannot go on calls fail, and its false travels up
 * through the callers. Only the first failure is kept, and parse_whole turns it into a message
 * once reading has stopped.
 */
#include "supertonic/strict_json.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "lib/base/json_refusals.hpp"
#include "text/os_error.hpp"

namespace app::supertonic {
namespace {

// The voice's JSON files are a few hundred kilobytes; anything far larger is not a voice file.
constexpr std::size_t kMaxJsonFileBytes = 64u << 20;
// Each array or object nested in a skipped value costs another round of recursion, so this bounds
// the stack that input can use. An unknown member starts at depth 1: 128 nested arrays pass, and
// any element inside the innermost fails.
constexpr int kMaxSkipDepth = 128;

struct NumberToken {
  std::string_view text;
  bool negative = false;
  bool fractional = false;  // has a fraction or an exponent
};

class Reader;

// Ties a key to the callback that reads its value. The callback must consume exactly one value,
// and may return false only after recording a failure.
struct Field {
  std::string_view key;
  std::function<bool(Reader&)> read;
};

// A recursive-descent JSON reader that keeps the first failure and where it happened.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Returns false in every case, so callers can write return fail(...). The position is the cursor
  // at this moment, so callers put the cursor on the offending character before calling.
  bool fail(std::string message) {
    if (!error_) {
      error_ = std::move(message);
      error_pos_ = pos_;
    }
    return false;
  }

  std::string error_text() const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < error_pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return *error_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  // Moves past white space but leaves the returned character unread, so a caller that accepts it
  // must advance the cursor itself. The end of the text shows as a zero character.
  char peek() {
    skip_ws();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  bool finish() {
    if (peek() != '\0') return fail("trailing characters");
    return true;
  }

  // Parses into 64 bits first and compares with max afterwards, so 4294967296 for a u32 is refused
  // instead of wrapping to 0. A minus sign is refused even in -0, and 1.0 or 1e3 count as floating
  // point although they are whole.
  bool read_unsigned(std::uint64_t& out, std::string_view expected, std::uint64_t max) {
    char c = peek();
    if (c != '-' && !is_digit(c)) return fail_type(expected);
    NumberToken token;
    if (!scan_number(token)) return false;
    if (token.fractional)
      return fail(lib::invalid_type_text("floating point `" + std::string(token.text) + "`", expected));
    auto invalid = [&] {
      return fail("invalid value: integer `" + std::string(token.text) + "`, expected " + std::string(expected));
    };
    if (token.negative) return invalid();
    auto [end, ec] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), out);
    if (ec != std::errc() || out > max) return invalid();
    return true;
  }

  bool read_signed(std::int64_t& out) {
    char c = peek();
    if (c != '-' && !is_digit(c)) return fail_type("i64");
    NumberToken token;
    if (!scan_number(token)) return false;
    if (token.fractional) return fail(lib::invalid_type_text("floating point `" + std::string(token.text) + "`", "i64"));
    auto [end, ec] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), out);
    if (ec != std::errc()) return fail("invalid value: integer `" + std::string(token.text) + "`, expected i64");
    return true;
  }

  // Accepts whole numbers as well as fractions. The token is read as a double and then narrowed;
  // 1e400 does not fit a double and is refused.
  bool read_float(float& out) {
    char c = peek();
    if (c != '-' && !is_digit(c)) return fail_type("f32");
    NumberToken token;
    if (!scan_number(token)) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
    if (ec != std::errc()) return fail("number out of range");
    out = static_cast<float>(value);
    return true;
  }

  // Reads `[ v, v, ... ]`, calling `each` at every element.
  bool read_array(std::string_view expected, const std::function<bool(Reader&)>& each) {
    if (peek() != '[') return fail_type(expected);
    ++pos_;
    // The empty array is settled before the loop, because after a comma the loop goes straight on
    // to read another element.
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      if (!each(*this)) return false;
      char c = peek();
      ++pos_;
      if (c == ']') return true;
      if (c != ',') {
        // Step back so that the failure is recorded at the offending character and not after it.
        --pos_;
        return fail("expected `,` or `]`");
      }
    }
  }

  // Reads a record given as an object (keys in any order, each once, others skipped) or as an array
  // holding exactly the fields' values in order.
  bool read_record(std::string_view name, std::span<const Field> fields) {
    char c = peek();
    if (c == '{') return read_record_object(fields);
    if (c == '[') return read_record_array(name, fields);
    return fail_type("struct " + std::string(name));
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_ws() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool consume_digits() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // The cursor must be on a minus sign or a digit, because the first test indexes the text without
  // a bounds check.
  bool scan_number(NumberToken& token) {
    std::size_t start = pos_;
    if (text_[pos_] == '-') {
      token.negative = true;
      ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!consume_digits()) {
      return fail("invalid number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      token.fractional = true;
      if (!consume_digits()) return fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      token.fractional = true;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!consume_digits()) return fail("invalid number");
    }
    // Digits can remain only after a leading zero, which was taken as the whole integer part: in
    // 012 the 1 is still unread here.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail("invalid number");
    token.text = text_.substr(start, pos_ - start);
    return true;
  }

  // Puts six-bit groups behind a lead byte that tells the length: 0x20AC takes the third branch
  // and becomes E2 82 AC. read_escape has already joined or refused surrogates.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  bool read_hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) return fail("invalid escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      int digit = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return fail("invalid escape");
      out = out * 16 + std::uint32_t(digit);
    }
    return true;
  }

  bool read_escape(std::string& out) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    char c = text_[pos_++];
    // The two strings are matched by index: n is at index 5 of the first, and index 5 of the
    // second is the line feed.
    static constexpr std::string_view simple_from = "\"\\/bfnrt", simple_to = "\"\\/\b\f\n\r\t";
    if (auto k = simple_from.find(c); k != std::string_view::npos) {
      out += simple_to[k];
      return true;
    }
    if (c != 'u') return fail("invalid escape");
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Characters above 0xFFFF are written as two escapes, so a first half needs a second right
    // behind it. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u") return fail("unexpected end of hex escape");
      pos_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // Appends to out without clearing it, so callers pass an empty string. After the opening quote
  // it avoids peek, which would swallow white space that belongs to the string.
  bool read_string(std::string& out) {
    if (peek() != '"') return fail_type("a string");
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 sequences, would be
      // negative and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else {
        out += c;
      }
    }
  }

  bool read_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail("expected value");
    pos_ += word.size();
    return true;
  }

  // Throws the value away but still checks its grammar, so a malformed unknown member fails the
  // whole parse. Elements of arrays and objects come back here one level deeper.
  bool skip_value(int depth) {
    if (depth > kMaxSkipDepth) return fail("recursion limit exceeded");
    std::string ignored;
    NumberToken token;
    switch (peek()) {
      case '{': return skip_object(depth);
      case '[': return read_array("a sequence", [&](Reader& r) { return r.skip_value(depth + 1); });
      case '"': return read_string(ignored);
      case 't': return read_literal("true");
      case 'f': return read_literal("false");
      case 'n': return read_literal("null");
      case '-': return scan_number(token);
      default:
        if (is_digit(peek())) return scan_number(token);
        return fail(pos_ >= text_.size() ? "EOF while parsing a value" : "expected value");
    }
  }

  // Walks an object's members, calling `member` with each key once the colon is read.
  bool read_members(const std::function<bool(const std::string&)>& member) {
    ++pos_;  // the opening brace
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      if (peek() != '"') return fail("key must be a string");
      std::string key;
      if (!read_string(key)) return false;
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      if (!member(key)) return false;
      char c = peek();
      ++pos_;
      if (c == '}') return true;
      if (c != ',') {
        --pos_;
        return fail("expected `,` or `}`");
      }
    }
  }

  bool skip_object(int depth) {
    return read_members([&](const std::string&) { return skip_value(depth + 1); });
  }

  // Keys are compared after their escapes are decoded. A listed key that repeats fails before its
  // second value is read, while unlisted keys may repeat. Missing fields are looked for after the
  // closing brace, and the first in list order is reported.
  bool read_record_object(std::span<const Field> fields) {
    std::vector<bool> seen(fields.size(), false);
    bool ok = read_members([&](const std::string& key) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (seen[i]) return fail("duplicate field `" + key + "`");
        seen[i] = true;
        return fields[i].read(*this);
      }
      return skip_value(1);
    });
    if (!ok) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i]) return fail("missing field `" + std::string(fields[i].key) + "`");
    return true;
  }

  // Here the order of the field list is part of the format: element i goes to field i. For a
  // record of two fields, [5] fails at i = 1 with invalid length 1, and a third element fails as
  // well.
  bool read_record_array(std::string_view name, std::span<const Field> fields) {
    std::string expected = "struct " + std::string(name) + " with " + std::to_string(fields.size()) + " elements";
    ++pos_;  // the opening bracket
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (peek() == ']') return fail("invalid length " + std::to_string(i) + ", expected " + expected);
      if (i > 0) {
        if (peek() != ',') return fail("expected `,` or `]`");
        ++pos_;
      }
      if (!fields[i].read(*this)) return false;
    }
    char c = peek();
    if (c == ']') {
      ++pos_;
      return true;
    }
    if (c != ',') return fail("expected `,` or `]`");
    ++pos_;
    skip_ws();
    return fail("invalid length, expected " + expected);
  }

  // "invalid type: <what is here>, expected <expected>", the position left at the value.
  bool fail_type(std::string_view expected) {
    // Describing the value scans it, which moves the cursor and may record a failure of its own,
    // as an unterminated string does. Both are undone so that the report names the type mismatch
    // at the start of the value.
    std::size_t start = pos_;
    bool had_error = error_.has_value();
    std::string found = describe_value();
    pos_ = start;
    if (!had_error) error_.reset();
    return fail(lib::invalid_type_text(found, expected));
  }

  std::string describe_value() {
    char c = peek();
    std::string text;
    NumberToken token;
    switch (c) {
      case '{': return "map";
      case '[': return "sequence";
      case 'n': return "null";
      case 't': return "boolean `true`";
      case 'f': return "boolean `false`";
      case '"': return read_string(text) ? "string \"" + text + "\"" : "string";
      case '\0': return "end of input";
      default:
        if ((c == '-' || is_digit(c)) && scan_number(token))
          return (token.fractional ? "floating point `" : "integer `") + std::string(token.text) + "`";
        return "invalid value";
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::string> error_;
  std::size_t error_pos_ = 0;
};

template <class T>
std::expected<T, std::string> parse_whole(std::string_view text, const std::function<bool(Reader&, T&)>& read) {
  Reader reader(text);
  T value{};
  // finish runs only if read succeeded, and whichever returned false has recorded the failure that
  // error_text needs. A partly filled value is dropped.
  if (!read(reader, value) || !reader.finish()) return std::unexpected(reader.error_text());
  return value;
}

Field u64_field(std::string_view key, std::uint64_t& out) {
  return {key, [&out](Reader& r) { return r.read_unsigned(out, "u64", std::numeric_limits<std::uint64_t>::max()); }};
}

bool read_ae(Reader& r, RawAe& ae) {
  // read_unsigned writes 64 bits, so the rate goes through a local; its 32-bit maximum makes the
  // cast below lossless.
  std::uint64_t rate = 0;
  const Field fields[] = {
      {"sample_rate", [&](Reader& rr) { return rr.read_unsigned(rate, "u32", std::numeric_limits<std::uint32_t>::max()); }},
      u64_field("base_chunk_size", ae.base_chunk_size)};
  if (!r.read_record("RawAe", fields)) return false;
  ae.sample_rate = static_cast<std::uint32_t>(rate);
  return true;
}

bool read_ttl(Reader& r, RawTtl& ttl) {
  const Field fields[] = {u64_field("chunk_compress_factor", ttl.chunk_compress_factor),
                          u64_field("latent_dim", ttl.latent_dim)};
  return r.read_record("RawTtl", fields);
}

// The data field is three arrays deep: read_data opens the outer two and read_numbers the
// innermost. [[[1,2],[3,4]]] is stored as 1, 2, 3, 4, and the inner lengths are not kept.
bool read_component(Reader& r, RawStyleComponent& c) {
  auto read_numbers = [&c](Reader& inner) {
    return inner.read_array("a sequence", [&c](Reader& rr) {
      float v = 0;
      if (!rr.read_float(v)) return false;
      c.data.push_back(v);
      return true;
    });
  };
  auto read_data = [&](Reader& rr) {
    return rr.read_array("a sequence", [&](Reader& outer) {
      return outer.read_array("a sequence", read_numbers);
    });
  };
  auto read_dims = [&c](Reader& rr) {
    return rr.read_array("a sequence", [&c](Reader& inner) {
      std::uint64_t d = 0;
      if (!inner.read_unsigned(d, "u64", std::numeric_limits<std::uint64_t>::max())) return false;
      c.dims.push_back(d);
      return true;
    });
  };
  const Field fields[] = {{"data", read_data}, {"dims", read_dims}};
  return r.read_record("RawStyleComponent", fields);
}

}  // namespace

std::expected<RawConfig, std::string> parse_config(std::string_view text) {
  return parse_whole<RawConfig>(text, [](Reader& r, RawConfig& config) {
    const Field fields[] = {{"ae", [&](Reader& rr) { return read_ae(rr, config.ae); }},
                            {"ttl", [&](Reader& rr) { return read_ttl(rr, config.ttl); }}};
    return r.read_record("RawConfig", fields);
  });
}

std::expected<RawStyle, std::string> parse_style(std::string_view text) {
  return parse_whole<RawStyle>(text, [](Reader& r, RawStyle& style) {
    const Field fields[] = {{"style_ttl", [&](Reader& rr) { return read_component(rr, style.style_ttl); }},
                            {"style_dp", [&](Reader& rr) { return read_component(rr, style.style_dp); }}};
    return r.read_record("RawStyle", fields);
  });
}

// Order is kept, so an element's index in the file is its index in the vector. Negative entries
// are accepted.
std::expected<std::vector<std::int64_t>, std::string> parse_indexer(std::string_view text) {
  return parse_whole<std::vector<std::int64_t>>(text, [](Reader& r, std::vector<std::int64_t>& ids) {
    return r.read_array("a sequence", [&ids](Reader& rr) {
      std::int64_t v = 0;
      if (!rr.read_signed(v)) return false;
      ids.push_back(v);
      return true;
    });
  });
}

std::expected<std::string, std::string> read_json_file(const std::filesystem::path& path) {
  auto closer = [](std::FILE* f) { std::fclose(f); };
  std::unique_ptr<std::FILE, decltype(closer)> file(std::fopen(path.c_str(), "rb"), closer);
  if (!file) return std::unexpected(path.string() + ": " + pubcore::text::os_error_text(errno));
  std::string text;
  char buffer[8192];
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart after the
  // loop.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) {
    // Checked before appending, so the text never grows past the limit; exactly 67108864 bytes
    // still pass.
    if (text.size() + n > kMaxJsonFileBytes)
      return std::unexpected(path.string() + ": file larger than " + std::to_string(kMaxJsonFileBytes) + " bytes");
    text.append(buffer, n);
  }
  if (std::ferror(file.get())) return std::unexpected(path.string() + ": " + pubcore::text::os_error_text(errno));
  return text;
}

}  // namespace app::supertonic
