/*
 * Checks Responder::reject: the text reaches reject_json as one JSON string literal, with quotes
 * and control characters escaped and invalid UTF-8 bytes replaced by U+FFFD, so a bad message
 * still settles the call.
 */
#include "shell/ipc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Capture : shell::Responder {
  void resolve_json(std::string text) override { resolved = std::move(text); }
  void reject_json(std::string text) override { rejected = std::move(text); }
  std::string resolved, rejected;
};

TEST(Responder, RejectsWithTheBareTextAsAJsonString) {
  Capture c;
  c.reject("read meta: \"quoted\"\n");
  EXPECT_EQ(c.rejected, R"("read meta: \"quoted\"\n")");
}

TEST(Responder, TextThatIsNotUtf8StillSettlesTheCall) {
  Capture c;
  c.reject(std::string("open /tmp/\xff\xfe: denied"));
  // Each of the two bad bytes becomes its own EF BF BD replacement sequence.
  EXPECT_EQ(c.rejected, "\"open /tmp/\xEF\xBF\xBD\xEF\xBF\xBD: denied\"");
}

}  // namespace
