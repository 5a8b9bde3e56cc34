// Turns a folder of front-end files into a C++ source holding the embedded asset table: one brotli stream
// per distinct file, entries sorted by path, the script hashes of the content policy, and the inline-script
// hashes of each HTML page.
//
// usage: embed_assets <folder> <output.cpp> <function name, e.g. app::shell::embedded_assets>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 1024, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// "'sha256-<base64>'" over the text with CR LF and lone CR turned into LF.
std::string script_hash(const std::string& text) {
  std::string normal;
  normal.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normal += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal += text[i];
    }
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), size_t(n)) + "'";
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
  return s;
}

// The contents of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string low = lower(html);
  for (size_t at = low.find("<script"); at != std::string::npos; at = low.find("<script", at + 1)) {
    size_t open_end = low.find('>', at);
    if (open_end == std::string::npos) break;
    std::string tag = low.substr(at, open_end - at);
    size_t close = low.find("</script", open_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

std::string c_string(std::string_view bytes) {
  std::string out = "\"";
  size_t column = 0;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
    if (++column == 40) {
      out += "\"\n\"";
      column = 0;
    }
  }
  return out + "\"";
}

std::string c_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <folder> <output.cpp> <function>\n";
    return 2;
  }
  fs::path root = argv[1];
  std::string function = argv[3];
  auto split = function.rfind("::");
  std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  std::string name = split == std::string::npos ? function : function.substr(split + 2);

  std::map<std::string, fs::path> files;  // sorted by key, byte order
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), root).generic_string()] = entry.path();
  }

  std::map<std::string, size_t> stream_of_content;
  std::vector<std::string> streams;
  struct Row {
    std::string key;
    size_t stream;
    size_t size;
  };
  std::vector<Row> rows;
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
  for (const auto& [key, path] : files) {
    std::string data = read_file(path);
    auto [it, fresh] = stream_of_content.try_emplace(data, streams.size());
    if (fresh) streams.push_back(compress(data));
    rows.push_back({key, it->second, data.size()});
    if (key.ends_with(".js") || key.ends_with(".mjs")) script_hashes.push_back(script_hash(data));
    if (key.ends_with(".html")) {
      auto& hashes = page_hashes[key];
      for (const auto& script : inline_scripts(data)) hashes.push_back(script_hash(script));
    }
  }

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated by embed_assets from the front-end folder; do not edit.\n"
      << "#include \"shell/asset_table.hpp\"\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\nnamespace {\n\n";
  for (size_t i = 0; i < streams.size(); ++i)
    out << "const char stream_" << i << "[] =\n" << c_string(streams[i]) << ";\n\n";
  out << "const AssetEntry entries[] = {\n";
  for (const auto& row : rows)
    out << "  {" << c_quoted(row.key) << ", reinterpret_cast<const unsigned char*>(stream_" << row.stream << "), "
        << streams[row.stream].size() << ", " << row.size << "},\n";
  if (rows.empty()) out << "  {\"\", nullptr, 0, 0},\n";
  out << "};\n\nconst std::string_view script_hashes[] = {\n";
  for (const auto& h : script_hashes) out << "  " << c_quoted(h) << ",\n";
  if (script_hashes.empty()) out << "  \"\",\n";
  out << "};\n\n";
  size_t page_index = 0;
  for (const auto& [page, hashes] : page_hashes) {
    out << "const std::string_view page_hashes_" << page_index++ << "[] = {";
    for (const auto& h : hashes) out << c_quoted(h) << ", ";
    out << "\"\"};\n";
  }
  out << "const PageScriptHashes pages[] = {\n";
  page_index = 0;
  for (const auto& [page, hashes] : page_hashes)
    out << "  {" << c_quoted(page) << ", std::span<const std::string_view>(page_hashes_" << page_index++ << ", "
        << hashes.size() << ")},\n";
  if (page_hashes.empty()) out << "  {\"\", {}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const AssetTable& " << name << "() {\n"
      << "  static const AssetTable table{std::span<const AssetEntry>(entries, " << rows.size() << "),\n"
      << "                                std::span<const std::string_view>(script_hashes, " << script_hashes.size()
      << "),\n"
      << "                                std::span<const PageScriptHashes>(pages, " << page_hashes.size() << ")};\n"
      << "  return table;\n}\n\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";
  std::cout << "embedded " << rows.size() << " files (" << streams.size() << " streams) from " << root << "\n";
  return out ? 0 : 1;
}
