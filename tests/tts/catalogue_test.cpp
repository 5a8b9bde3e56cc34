// The voice list: installed state, disk use, and the sweep of leftovers of interrupted installations.
#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "tts/catalogue.hpp"
#include "tts/state.hpp"

namespace {
using namespace app::tts;
using tts_test::TestApp;
using tts_test::write_file;
namespace fs = std::filesystem;

// Each test has a fresh application. Listing both reports the voices and sweeps leftovers, so the
// tests call list() for either effect.
class Catalogue : public ::testing::Test {
 protected:
  nlohmann::ordered_json list() {
    auto voices = list_voices(app_, catalogue_);
    EXPECT_TRUE(voices) << voices.error();
    return voices ? *voices : nlohmann::ordered_json();
  }
  fs::path voice_dir() const { return app_.voices() / "supertonic-3"; }
  // Writes the first `files` files of the first voice, five bytes each. Seven make it complete;
  // six leave out F1.json.
  void fill_voice(std::size_t files) {
    for (std::size_t i = 0; i < files; ++i) write_file(voice_dir() / catalogue_[0].files[i].name, "12345");
  }

  TestApp app_;
  std::vector<VoiceSpec> catalogue_ = builtin_catalogue();
};

TEST_F(Catalogue, ListsTheBuiltInVoiceWithoutCreatingAnything) {
  auto voices = list();
  EXPECT_EQ(voices.dump(),
            R"j([{"id":"supertonic3","name":"Supertonic 3 (F1)","langs":["ko-KR","en-US"],"sizeBytes":398653248,)j"
            R"j("license":"OpenRAIL-M","installed":false,"diskBytes":0}])j");
  EXPECT_FALSE(fs::exists(app_.voices()));
  EXPECT_EQ(catalogue_[0].files[6].url, "https://huggingface.co/Supertone/supertonic-3/resolve/main/voice_styles/F1.json");
  EXPECT_EQ(builtin_catalogue("http://127.0.0.1:9")[0].files[0].url,
            "http://127.0.0.1:9/Supertone/supertonic-3/resolve/main/onnx/duration_predictor.onnx");
}

TEST_F(Catalogue, InstalledNeedsEveryFileAsARegularFile) {
  fill_voice(6);
  EXPECT_FALSE(list()[0]["installed"]);
  // The six files hold 30 bytes, yet a voice that is not installed reports 0.
  EXPECT_EQ(list()[0]["diskBytes"], 0);

  // The missing name now exists, but as a folder, which does not count as the file.
  fs::create_directories(voice_dir() / "F1.json");
  EXPECT_FALSE(list()[0]["installed"]);

  fs::remove(voice_dir() / "F1.json");
  fill_voice(7);
  write_file(voice_dir() / "extra" / "notes.txt", "1234567890");
  auto voice = list()[0];
  EXPECT_TRUE(voice["installed"]);
  // The 10 bytes in the subfolder count too, so disk use covers the whole voice folder, not just
  // the files of the catalogue: 35 + 10 = 45.
  EXPECT_EQ(voice["diskBytes"], 7 * 5 + 10);
}

TEST_F(Catalogue, DiskUseNeverFollowsSymbolicLinks) {
  fill_voice(7);
  tts_test::TempDir outside;
  write_file(outside.path() / "big", std::string(100000, 'x'));
  fs::create_directory_symlink(outside.path(), voice_dir() / "linked");
  // Neither the 100000 bytes behind the link nor the link itself adds to the 35 of the seven
  // files.
  EXPECT_EQ(list()[0]["diskBytes"], 7 * 5);
  EXPECT_EQ(dir_size(app_.voices() / "absent"), 0u);
}

TEST_F(Catalogue, SweepsLeftoversThatNoInstallationClaims) {
  struct Entry {
    const char* name;
    bool folder;
    bool stays;
  };
  // The prefixes .tmp- and .dl- decide, with case and dash exact, for files and folders alike. An
  // empty rest of the name is swept as well.
  const Entry entries[] = {
      {".tmp-supertonic-3", true, true},  // claimed below
      {".tmp-", true, false},
      {".dl-", false, false},
      {".tmp-other", false, false},
      {".dl-other", true, false},
      {".tmp", true, true},
      {".tmpx-a", true, true},
      {"tmp-a", true, true},
      {".TMP-a", true, true},
      {".DL-a", false, true},
      {"notes", false, true},
  };
  for (const Entry& e : entries) {
    if (e.folder) {
      write_file(app_.voices() / e.name / "part", "x");
    } else {
      write_file(app_.voices() / e.name, "x");
    }
  }
  (*app_.states().get<InstallLocks>().lock())->insert("supertonic-3");
  // The claim is the bare folder name without the prefix. The guard that inserted it ended with
  // its statement, so the lock is free again for the listing, which takes it too.
  list();
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(app_.voices() / e.name), e.stays) << e.name;

  (*app_.states().get<InstallLocks>().lock())->erase("supertonic-3");
  // With the claim gone, the same folder is a leftover like the others.
  list();
  EXPECT_FALSE(fs::exists(app_.voices() / ".tmp-supertonic-3"));
}

TEST_F(Catalogue, SweepingALinkRemovesTheLinkNotItsTarget) {
  tts_test::TempDir outside;
  write_file(outside.path() / "keep", "x");
  fs::create_directories(app_.voices());
  fs::create_directory_symlink(outside.path(), app_.voices() / ".tmp-linked");
  list();
  // exists() on the plain path would follow the link; symlink_status looks at the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(app_.voices() / ".tmp-linked")));
  EXPECT_TRUE(fs::exists(outside.path() / "keep"));
}

TEST_F(Catalogue, FailuresOfTheFolderAndTheLock) {
  // Ids match exactly, so neither case nor a leading space is forgiven, and the message repeats
  // the id as it was given.
  EXPECT_EQ(find_voice(catalogue_, "SUPERTONIC3").error(), "unknown voice id: SUPERTONIC3");
  EXPECT_EQ(find_voice(catalogue_, " supertonic3").error(), "unknown voice id:  supertonic3");
  EXPECT_TRUE(find_voice(catalogue_, "supertonic3"));

  app_.roaming_failure = "unknown path";
  EXPECT_EQ(list_voices(app_, catalogue_).error(), "unknown path");
  // Cleared so that the next failure can only come from the lock.
  app_.roaming_failure.reset();

  // An exception that unwinds while the guard is held poisons the lock, and its text is kept: the
  // listing below reports it.
  try {
    auto guard = app_.states().get<InstallLocks>().lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(list_voices(app_, catalogue_).error(), "poisoned lock: another task failed inside");
}

}  // namespace
