// The driver calls on served, ordinary and missing nodes; the error, logger and version.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "TarvikDriver.h"
#include "kavel/GeneralError.h"
#include "kavel/hardware/axi/AxiMemMap.h"
#include "kavel/hardware/axi/AxiStreamDma.h"
#include "kavel/Logging.h"
#include "kavel/Version.h"
#include "kavel_loopback.h"

using namespace kavelTest;

// Calls the C driver functions on a path served by a loopback card, on an ordinary device file and
// on paths that cannot be opened, then checks the error, logger and version helpers. A
// LoopbackAttachment serves its path for the length of one test, and the descriptor tarvikOpen
// gives for it lets axiVersionGet fetch the card's fixed record. A negative result means failure
// throughout.
TEST(KavelDriver, VersionRequestOnAServedNode) {
    LoopbackAttachment node("/kavel-test/tarvik_0");
    int fd = tarvikOpen(node.path().c_str());
    ASSERT_GE(fd, 0);
    AxiVersion version;
    // The loopback card fills in just the firmware version and build string, so the zero deviceId
    // expected below shows that the call clears the rest of the record.
    std::memset(&version, 0xFF, sizeof version);
    EXPECT_GE(axiVersionGet(fd, &version), 0);
    EXPECT_EQ(0x2B7u, version.firmwareVersion);
    EXPECT_STREQ("loopback card", version.buildString);
    EXPECT_EQ(0u, version.deviceId);
    EXPECT_EQ(0, tarvikClose(fd));
    EXPECT_LT(axiVersionGet(fd, &version), 0);
}

TEST(KavelDriver, NodeThatWillNotOpenLeavesChannelsAndWindow) {
    LoopbackAttachment node("/kavel-test/tarvik_1");
    node.card().setNodeOpens(false);
    // Successful calls need not clear errno, so it is zeroed first to tie the later value to the
    // failed open.
    errno = 0;
    EXPECT_LT(tarvikOpen(node.path().c_str()), 0);
    EXPECT_NE(0, errno);
    // Just openNode looks at the flag; the register window and stream channels reach the card by
    // other calls and keep working.
    EXPECT_TRUE(axi::AxiMemMap::create(node.path()));
    axi::AxiStreamDma::create(node.path(), 0x101, true)->stop();

    node.card().setNodeOpens(true);
    int fd = tarvikOpen(node.path().c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, tarvikClose(fd));
}

TEST(KavelDriver, VersionRequestFailsCleanlyElsewhere) {
    int fd = tarvikOpen("/dev/null");
    ASSERT_GE(fd, 0);
    AxiVersion version{};
    // A marker value, to show that a failed request leaves the caller's record untouched.
    version.firmwareVersion = 0x1234;
    EXPECT_LT(axiVersionGet(fd, &version), 0);
    EXPECT_EQ(0x1234u, version.firmwareVersion);
    EXPECT_LT(axiVersionGet(fd, nullptr), 0);
    EXPECT_EQ(0, tarvikClose(fd));
    EXPECT_LT(tarvikOpen("/nonexistent/tarvik_9"), 0);
    EXPECT_LT(tarvikOpen(nullptr), 0);
    EXPECT_LT(axiVersionGet(-1, &version), 0);
}

TEST(KavelDriver, ErrorLoggerAndVersion) {
    kavel::GeneralError error =
        kavel::GeneralError::create("Source::op", "value %d of %s", 42, "reg");
    EXPECT_STREQ("Source::op: value 42 of reg", error.what());
    EXPECT_EQ("Source::op", error.source());

    EXPECT_EQ(20u, kavel::Logging::Info);
    kavel::LoggingPtr log = kavel::Logging::create("LibraryBase", false);
    kavel::LoggingPtr quiet = kavel::Logging::create("Other", true);
    EXPECT_EQ("LibraryBase", log->name());
    EXPECT_EQ(kavel::Logging::Info, log->level());
    EXPECT_EQ(kavel::Logging::Warning, quiet->level());
    // The filter reaches loggers that already exist and whose name begins with the given text, so
    // "Other" keeps its level.
    kavel::Logging::setFilter("Library", kavel::Logging::Error);
    EXPECT_EQ(kavel::Logging::Error, log->level());
    EXPECT_EQ(kavel::Logging::Warning, quiet->level());
    testing::internal::CaptureStderr();
    log->info("hidden %d", 1);
    log->error("shown %d", 2);
    EXPECT_EQ("ERROR:kavel.LibraryBase: shown 2\n", testing::internal::GetCapturedStderr());
    // Puts the level back, as the filter outlasts this logger.
    kavel::Logging::setFilter("Library", kavel::Logging::Info);

    EXPECT_FALSE(kavel::Version::current().empty());
}
