// The system's description of an error code, which ends the text of a read failure: for a few
// codes, the texts the system is known to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/error_text.h"

namespace {

struct KnownText {
  int code;
  std::vector<std::string> texts;  // any one of them
};

#ifdef _WIN32
// Windows' own messages in US English, then those of wine's message table, which the Windows
// build is tested under. A code with no message at all is named by its number.
const KnownText kKnownTexts[] = {
    {2, {"The system cannot find the file specified.", "File not found."}},  // FILE_NOT_FOUND
    {3, {"The system cannot find the path specified.", "Path not found."}},  // PATH_NOT_FOUND
    {5, {"Access is denied.", "Access denied."}},                            // ACCESS_DENIED
    // Bit 29 marks a code as an application's own: the system has no message for it.
    {0x20000001, {"winapi error #536870913"}},
};
#else
const KnownText kKnownTexts[] = {
    {ENOENT, {"No such file or directory"}},
    {EACCES, {"Permission denied"}},
    {EISDIR, {"Is a directory"}},
    {123456, {"Unknown error 123456"}},
};
#endif

TEST(ErrorDescription, KnownCodesGiveTheSystemsText) {
  for (const KnownText& known : kKnownTexts) {
    const std::string text = platform::ErrorDescription(known.code);
    EXPECT_TRUE(std::find(known.texts.begin(), known.texts.end(), text) != known.texts.end())
        << "code " << known.code << " gave \"" << text << "\", expected \"" << known.texts[0]
        << "\"";
  }
}

}  // namespace
