// Hostile books: small files whose content asks for gigabytes or minutes (a chapter that declares 1 GiB, a
// deflate bomb, a navigation document of millions of entries, an OPF that inflates to 100 MB, LPF manifests
// with a 100 MB string or 300,000 reading-order items), and books that ask for as much as the publication
// model's bounds let in. Each book is written into a temporary folder and opened in a fresh child process
// (which also reads the chapter when the cost lies there); the table gives the outcome, the wall time and
// the growth of peak memory of that process.
//
//   hostile-books                 writes, measures and prints every book
//   hostile-books NAME...         only these
//   hostile-books --write DIR     leaves the books in DIR (for pubcore-inspect or a profiler)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/open_publication.hpp"
#include "resource/resource.hpp"
#include "support/zip_builder.hpp"

extern char** environ;

namespace fs = std::filesystem;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::string_view kChapter = "OEBPS/chapter.xhtml";

std::string container() {
  return "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
         "</container>";
}

std::string opf(std::string_view extra_items, std::string_view properties = "") {
  return "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Hostile</dc:title><dc:language>en</dc:language>"
         "<dc:identifier>urn:x</dc:identifier></metadata><manifest>"
         "<item id=\"c\" href=\"chapter.xhtml\" media-type=\"application/xhtml+xml\"/>"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\"" +
         std::string(properties) + "/>" + std::string(extra_items) +
         "</manifest><spine><itemref idref=\"c\"/></spine></package>";
}

const std::string kXhtml =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body><p>text</p></body></html>";

ZipBuilder epub_with(std::string opf_text) {
  ZipBuilder zip;
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml", container(), Method::Deflate);
  zip.add("OEBPS/content.opf", opf_text, Method::Deflate);
  return zip;
}

// `size` zero bytes as one raw deflate stream, compressed chunk by chunk so the content never exists whole.
void add_deflated_zeros(ZipBuilder& zip, std::string name, std::uint64_t size) {
  const std::string chunk(1 << 20, '\0');
  z_stream s{};
  if (deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out;
  std::uint32_t crc = 0;
  std::string buffer(1 << 16, '\0');
  for (std::uint64_t left = size; ;) {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, chunk.size()));
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), n));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    s.avail_in = n;
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      s.next_out = reinterpret_cast<Bytef*>(buffer.data());
      s.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&s, flush);
      out.append(buffer.data(), buffer.size() - s.avail_out);
    } while (s.avail_out == 0);
    if (flush == Z_FINISH) {
      if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
      break;
    }
  }
  deflateEnd(&s);
  zip.add_raw(std::move(name), 8, out, size, crc);
}

ZipBuilder chapter_declares_1gib() {
  auto zip = epub_with(opf(""));
  zip.add(std::string(kChapter), kXhtml, Method::Deflate, {.declared_size = kGiB});
  return zip;
}

ZipBuilder deflated_chapter(std::uint64_t size) {
  auto zip = epub_with(opf(""));
  add_deflated_zeros(zip, std::string(kChapter), size);
  return zip;
}

// A navigation document of the smallest entries, until it holds about `bytes`.
ZipBuilder nav_entries(std::size_t bytes) {
  auto zip = epub_with(opf("", " properties=\"nav\""));
  zip.add(std::string(kChapter), kXhtml, Method::Deflate);
  std::string nav =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
      "<nav epub:type=\"toc\"><ol>";
  while (nav.size() < bytes) nav += "<li><a href=\"chapter.xhtml\">x</a></li>";
  nav += "</ol></nav></body></html>";
  zip.add("OEBPS/nav.xhtml", nav, Method::Deflate);
  return zip;
}

// Manifest items until the OPF holds about `bytes`.
ZipBuilder opf_items(std::size_t bytes) {
  std::string items;
  for (int i = 0; items.size() < bytes; ++i) {
    items += "<item id=\"i" + std::to_string(i) + "\" href=\"img/" + std::to_string(i) +
             ".png\" media-type=\"image/png\"/>";
  }
  auto zip = epub_with(opf(items));
  zip.add(std::string(kChapter), kXhtml, Method::Deflate);
  return zip;
}

// The same size in a comment: nothing to build, only bytes to get through.
ZipBuilder opf_100mb_comment() {
  auto zip = epub_with(opf("<!--" + std::string(100'000'000, 'x') + "-->"));
  zip.add(std::string(kChapter), kXhtml, Method::Deflate);
  return zip;
}

ZipBuilder lpf_with(const std::string& publication) {
  ZipBuilder zip;
  zip.add("publication.json", publication, Method::Deflate);
  zip.add("a.mp3", "ID3", Method::Stored);
  return zip;
}

ZipBuilder lpf_string(std::size_t bytes) {
  return lpf_with("{\"name\":\"" + std::string(bytes, 'A') + "\",\"readingOrder\":[\"a.mp3\"]}");
}

// Reading-order items as short as they come.
ZipBuilder lpf_items(int count) {
  std::string order;
  for (int i = 0; i < count; ++i) order += (i ? ",\"" : "\"") + std::to_string(i) + ".mp3\"";
  return lpf_with("{\"name\":\"Many\",\"readingOrder\":[" + order + "]}");
}

// Resources of one character each until the manifest holds about `bytes`.
std::string tiny_resources(std::size_t bytes) {
  std::string resources = "\"a\"";
  while (resources.size() < bytes) resources += ",\"a\"";
  return "\"resources\":[" + resources + "]";
}

ZipBuilder lpf_resources(std::size_t bytes) {
  return lpf_with("{\"readingOrder\":[\"a.mp3\"]," + tiny_resources(bytes) + "}");
}

ZipBuilder webpub_resources(std::size_t bytes) {
  ZipBuilder zip;
  zip.add("manifest.json",
          "{\"metadata\":{\"title\":\"W\"},\"readingOrder\":[{\"href\":\"c.html\",\"type\":\"text/html\"}]," +
              tiny_resources(bytes) + "}",
          Method::Deflate);
  zip.add("c.html", "<p>c</p>", Method::Deflate);
  return zip;
}

struct Hostile {
  std::string_view name;
  std::string_view read;  // href read after opening; empty: opening alone
  std::function<ZipBuilder()> make;
  std::string_view file;
};

// Just under a bound: the most a book can ask for and still be taken in.
constexpr std::size_t kUnder8MiB = (std::size_t{8} << 20) - 4096;

const std::vector<Hostile>& hostile_books() {
  static const std::vector<Hostile> books = {
      {"chapter-declares-1gib", "", chapter_declares_1gib, "declares-1gib.epub"},
      {"deflate-bomb-chapter", kChapter, [] { return deflated_chapter(kGiB); }, "deflate-bomb.epub"},
      {"nav-3m-entries", "", [] { return nav_entries(3'000'000 * 33); }, "nav-3m.epub"},
      {"opf-100mb-items", "", [] { return opf_items(100'000'000); }, "opf-items.epub"},
      {"opf-100mb-comment", "", opf_100mb_comment, "opf-comment.epub"},
      {"lpf-100mb-string", "", [] { return lpf_string(100'000'000); }, "lpf-string.lpf"},
      {"lpf-300k-items", "", [] { return lpf_items(300'000); }, "lpf-300k.lpf"},
      // At the bounds.
      {"chapter-64mib", kChapter, [] { return deflated_chapter(std::uint64_t{64} << 20); }, "chapter-64.epub"},
      {"nav-8mib", "", [] { return nav_entries(kUnder8MiB); }, "nav-8.epub"},
      {"opf-8mib-items", "", [] { return opf_items(kUnder8MiB - 1024); }, "opf-8.epub"},
      {"lpf-1mib-string", "", [] { return lpf_string(1 << 20); }, "lpf-string-1.lpf"},
      {"lpf-100k-items", "", [] { return lpf_items(100'000); }, "lpf-100k.lpf"},
      {"lpf-8mib-resources", "", [] { return lpf_resources(kUnder8MiB); }, "lpf-resources-8.lpf"},
      {"webpub-8mib-resources", "", [] { return webpub_resources(kUnder8MiB); }, "webpub-resources-8.webpub"},
  };
  return books;
}

// A field of /proc/self/status in KiB (VmHWM: peak, VmRSS: now); -1 when it cannot be read.
long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && std::sscanf(line + length, ": %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Starts a new peak: the kernel sets VmHWM back to the present resident size.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

std::string first_line(std::string text, std::size_t limit = 110) {
  text = text.substr(0, text.find('\n'));
  if (text.size() > limit) text = text.substr(0, limit) + "...";
  return text;
}

double ms_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Child: opens the book and reads `href` when given; prints the time and the growth of peak memory of each
// step ("open-ms open-KiB read-ms read-KiB outcome"; -1 for a step not taken), each measured from where the
// step began.
int measure(const char* path, std::string_view href) {
  reset_peak();
  long base = status_kib("VmRSS");
  auto started = std::chrono::steady_clock::now();
  auto book = pubcore::formats::open_publication(path);
  const double open_ms = ms_since(started);
  const long open_kib = status_kib("VmHWM") - base;
  double read_ms = -1;
  long read_kib = -1;
  std::string outcome;
  if (!book) {
    outcome = "open failed: " + book.error();
  } else if (href.empty()) {
    outcome = "opened, " + std::to_string(book->publication_manifest.dump().size()) + " bytes of manifest";
  } else {
    reset_peak();
    base = status_kib("VmRSS");
    started = std::chrono::steady_clock::now();
    auto resource = pubcore::resource::read_resource(*book, href);
    read_ms = ms_since(started);
    read_kib = status_kib("VmHWM") - base;
    outcome = resource ? "read " + std::to_string(resource->bytes.size()) + " bytes" : "read failed: " + resource.error();
  }
  std::printf("%.0f %ld %.0f %ld %s\n", open_ms, open_kib, read_ms, read_kib, first_line(outcome).c_str());
  return 0;
}

std::string run_child(const fs::path& book, std::string_view href) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string path = book.string();
  const std::string href_text(href);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--measure"),
                             const_cast<char*>(path.c_str())};
  if (!href_text.empty()) argv.push_back(const_cast<char*>(href_text.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
  close(fds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (spawned != 0) return "spawn failed";
  if (!WIFEXITED(status)) return "- - child ended by signal " + std::to_string(WTERMSIG(status));
  return first_line(out, 400);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--measure") return measure(argv[2], argc >= 4 ? argv[3] : "");
  const bool write_only = argc == 3 && std::string_view(argv[1]) == "--write";
  const fs::path dir = write_only ? fs::path(argv[2]) : fs::temp_directory_path() / ("hostile-books-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string_view> only(argv + 1, argv + argc);
  if (write_only) only.clear();

  std::printf("%-22s %8s %9s %8s %9s  %s\n", "book", "open ms", "open MiB", "read ms", "read MiB", "outcome");
  for (const Hostile& h : hostile_books()) {
    if (!only.empty() && std::find(only.begin(), only.end(), h.name) == only.end()) continue;
    const fs::path path = dir / h.file;
    h.make().write(path);
    if (write_only) {
      std::printf("%s\n", path.c_str());
      continue;
    }
    const std::string line = run_child(path, h.read);
    double open_ms = 0, read_ms = 0;
    long open_kib = 0, read_kib = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%lf %ld %lf %ld %n", &open_ms, &open_kib, &read_ms, &read_kib, &used) >= 4) {
      const auto step = [](double ms, long kib) {
        char text[32];
        if (ms < 0) {
          std::snprintf(text, sizeof text, "%8s %9s", "-", "-");
        } else {
          std::snprintf(text, sizeof text, "%8.0f %9.1f", ms, kib / 1024.0);
        }
        return std::string(text);
      };
      std::printf("%-22s %s %s  %s (%ju bytes of book)\n", std::string(h.name).c_str(), step(open_ms, open_kib).c_str(),
                  step(read_ms, read_kib).c_str(), line.c_str() + used, static_cast<std::uintmax_t>(fs::file_size(path)));
    } else {
      std::printf("%-22s %s\n", std::string(h.name).c_str(), line.c_str());
    }
    std::fflush(stdout);
    fs::remove(path);
  }
  if (!write_only) fs::remove_all(dir);
  return 0;
}
