// The two pickers with scripted dialog answers.

#include "lib/window/pickers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/library/current_book.hpp"

namespace app::lib {
namespace {

namespace fs = std::filesystem;

// Stands in for the dialog: pick_file records what it was asked and returns answer, which starts
// empty and so acts as a cancelled dialog until a test sets it.
class PickerApp : public AppHandle {
 public:
  // The tests fetch PickedPaths from the states, so it is registered before a picker runs.
  PickerApp() { states_.manage<PickedPaths>(); }
  std::expected<fs::path, std::string> local_data_dir() const override { return fs::path("/nonexistent"); }
  std::expected<fs::path, std::string> roaming_data_dir() const override { return fs::path("/nonexistent"); }
  void emit(std::string_view, const nlohmann::json&) override {}
  std::vector<std::string> args() const override { return {}; }
  void request_exit(int) override {}
  ManagedStates& states() override { return states_; }
  std::optional<fs::path> pick_file(std::string_view filter, const std::vector<std::string>& extensions) override {
    asked.emplace_back(filter, extensions);
    return answer;
  }
  std::optional<fs::path> answer;
  std::vector<std::pair<std::string, std::vector<std::string>>> asked;

 private:
  ManagedStates states_;
};

class PickersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    folder = fs::temp_directory_path() / ("vv-pick-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // its path is handed out.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }
  fs::path folder;
  PickerApp app;
};

// The file a.epub is never created, so picking only passes on and remembers a path. asked[0]
// belongs to the first, cancelled call, since cancelled dialogs are recorded too.
TEST_F(PickersTest, PublicationPathIsRememberedBeforeTheAnswer) {
  EXPECT_EQ(pick_publication({"epub", "pdf"}, app).value(), nullptr) << "cancel answers null";
  EXPECT_FALSE(app.states().get<PickedPaths>().contains(folder / "a.epub"));
  app.answer = folder / "a.epub";
  EXPECT_EQ(pick_publication({"epub", "pdf"}, app).value(), (folder / "a.epub").string());
  EXPECT_TRUE(app.states().get<PickedPaths>().contains(folder / "a.epub"));
  EXPECT_EQ(app.asked[0], (std::pair<std::string, std::vector<std::string>>{"책", {"epub", "pdf"}}));
}

// The file is named .jpg but starts with the PNG signature, and the bytes win.
TEST_F(PickersTest, ImageIsADataUrlTypedByItsBytes) {
  const std::string png = "\x89PNG\r\n\x1a\n-rest";
  app.answer = write("really.jpg", png);
  auto url = pick_image(app);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->get<std::string>(), "data:image/png;base64,iVBORw0KGgotcmVzdA==");
  EXPECT_EQ(app.asked[0].first, "이미지");
  EXPECT_EQ(app.asked[0].second, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));

  // A UTF-8 byte order mark does not hide the SVG, and it stays in the output: 77u/ is the mark's
  // three bytes in Base64.
  EXPECT_EQ(image_data_url(write("a.svg", "\xEF\xBB\xBF<svg/>")).value(), "data:image/svg+xml;base64,77u/PHN2Zy8+");
  EXPECT_EQ(image_data_url(write("text.png", "hello")).error(), "이미지 파일이 아닙니다.");
  EXPECT_TRUE(image_data_url(folder / "missing.png").error().starts_with("이미지를 읽지 못했습니다: "));
  app.answer.reset();
  // Cancelling is a successful null, not an error.
  EXPECT_EQ(pick_image(app).value(), nullptr);
}

TEST_F(PickersTest, SizeCapIsTenMebibytes) {
  std::string exact(kImageSizeLimit, 'x');
  // Overwrites six bytes in place, so the length stays exactly at the limit, which is still
  // accepted; one byte more is refused.
  exact.replace(0, 6, "GIF89a");
  EXPECT_TRUE(image_data_url(write("exact.gif", exact)).has_value());
  EXPECT_EQ(image_data_url(write("over.gif", exact + "x")).error(),
            "이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");
}

}  // namespace
}  // namespace app::lib
