// The png2bmp tool: its .bmp files are byte for byte the expected PngSuite bitmaps, and a
// rejected file gives a non-zero status and a message naming the error code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the tool; returns its exit status and leaves its messages in `output`.
int RunTool(const std::string& input, const std::string& bmp, std::string* output) {
  std::string command = std::string(PNG2BMP_COMMAND) + " '" + input + "' '" + bmp + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kSuite = std::string(ORVENNE_PNG_FIXTURES) + "/pngsuite/";

// Output files named for this process: other builds may run this test at the same time.
std::string TempFile(const char* name) {
  return testing::TempDir() + "png2bmp_test_" + std::to_string(getpid()) + "_" + name;
}

TEST(Png2Bmp, WritesTheExpectedBitmapFiles) {
  std::string out = TempFile("out.bmp");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite + "expected")) {
    std::string name = entry.path().stem().string();
    std::string messages;
    ASSERT_EQ(RunTool(kSuite + name + ".png", out, &messages), 0) << name << ": " << messages;
    EXPECT_TRUE(Slurp(out) == Slurp(entry.path().string())) << name;
    files++;
  }
  EXPECT_GE(files, 160);
  std::remove(out.c_str());
}

TEST(Png2Bmp, RejectedFilesNameTheirErrorCode) {
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"xs1n0g01.png", "rejected by PngLoadResource: error 0x2000"},
      {"xc9n2c08.png", "rejected by PngLoadResource: error 0x2001"},
      {"xdtn0g01.png", "rejected by PngDecode: error 0x2000"},
  };
  for (const auto& c : cases) {
    std::string out = TempFile("rejected.bmp");
    std::string messages;
    EXPECT_EQ(RunTool(kSuite + c.name, out, &messages), 1) << c.name;
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A 2x2 grey picture whose second scanline has filter type 5: the one failure without a
  // code, which the message says rather than borrowing one.
  const unsigned char badFilter[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57, 0xDD, 0x52, 0xF8, 0x00, 0x00, 0x00,
      0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x64, 0x62, 0x65, 0x66, 0x01, 0x00, 0x00, 0x2C, 0x00,
      0x10, 0xEA, 0x99, 0x1A, 0x29, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::string badFilterPng = TempFile("bad_filter.png");
  std::ofstream(badFilterPng, std::ios::binary).write((const char*)badFilter, sizeof badFilter);
  std::string out = TempFile("bad_filter.bmp");
  std::string messages;
  EXPECT_EQ(RunTool(badFilterPng, out, &messages), 1);
  EXPECT_NE(messages.find("rejected by PngCreateBitmap: no error code"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("0x"), std::string::npos) << messages;
  EXPECT_FALSE(std::filesystem::exists(out));
  std::remove(badFilterPng.c_str());

  messages.clear();
  EXPECT_EQ(RunTool(kSuite + "no such file.png", TempFile("missing.bmp"), &messages), 2);
  EXPECT_NE(messages.find("cannot read"), std::string::npos);
}

}  // namespace
