// The alternative-downloads link through the real desktop opener: a fake xdg-open first on PATH records its
// argument and answers as told.
#include "ui/common/other_downloads_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

TEST(OtherDownloadsLink, OpensTheLinkTablesAddressAndReportsTheOpenersVerdict) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("morvel_link_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path record = folder / "opened.txt";
    const std::filesystem::path verdict = folder / "verdict";
    {
        std::ofstream opener(folder / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\nexit $(cat '" << verdict.string()
               << "')\n";
    }
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str(), 1);
    // The link table is built once per process, so this comes before the first look-up.
    ::setenv("MORVEL_ALT_DOWNLOADS_URL", "http://127.0.0.1:9/download/", 1);

    std::ofstream(verdict) << "0";
    const morvel::ui::OpenedLink opened = morvel::ui::OpenOtherDownloadsLink();
    EXPECT_EQ(opened.url, "http://127.0.0.1:9/download/");
    EXPECT_TRUE(opened.opened);

    std::ofstream(verdict) << "1";
    EXPECT_FALSE(morvel::ui::OpenOtherDownloadsLink().opened);

    std::ifstream in(record);
    std::stringstream calls;
    calls << in.rdbuf();
    EXPECT_EQ(calls.str(), "http://127.0.0.1:9/download/\nhttp://127.0.0.1:9/download/\n");
    std::filesystem::remove_all(folder);
}

} // namespace
