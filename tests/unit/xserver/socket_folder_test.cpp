// The check of the socket folders: a folder that another user owns, or that others may write
// to without the sticky bit, is refused with the reason; a missing one is made safely.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char *DarwinCheckSocketFolder(const char *path, char *why, size_t size);

namespace {

struct Case {
    const char *what;
    mode_t mode;          // 0: not made (missing)
    bool otherOwner;
    bool symlink;
    const char *refusal;  // nullptr: usable
};

TEST(SocketFolder, RefusedUnlessOwnedByRootOrUsAndSafeFromOthers)
{
    char base[] = "/tmp/tq-socket-folder-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const bool root = geteuid() == 0;
    const Case cases[] = {
        { "missing", 0, false, false, nullptr },
        { "sticky and open to all", 01777, false, false, nullptr },
        { "private", 0700, false, false, nullptr },
        { "open to all without the sticky bit", 0777, false, false,
          "can be written by other users and has no sticky bit" },
        { "open to the group", 0775, false, false, "can be written by other users" },
        { "a link to a good folder", 01777, false, true, "is not a folder" },
        { "another user's", 01777, true, false, "belongs to user nobody" },
    };
    int n = 0;
    for (const Case &c : cases) {
        if (c.otherOwner && !root)
            continue;
        std::string path = std::string(base) + "/f" + std::to_string(n++);
        if (c.mode) {
            std::string target = c.symlink ? path + "-target" : path;
            ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
            if (c.otherOwner)
                ASSERT_EQ(chown(target.c_str(), getpwnam("nobody")->pw_uid, (gid_t) -1), 0);
            if (c.symlink)
                ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        }
        char why[160] = "";
        const char *result = DarwinCheckSocketFolder(path.c_str(), why, sizeof why);
        if (!c.refusal) {
            EXPECT_EQ(result, nullptr) << c.what << ": " << why;
        } else {
            ASSERT_NE(result, nullptr) << c.what;
            EXPECT_NE(std::string(result).find(c.refusal), std::string::npos) << c.what << ": " << result;
        }
        if (!c.mode) {
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.what;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 01777u) << c.what;
            EXPECT_EQ(st.st_uid, geteuid());
        }
    }
    std::string rm = std::string("rm -rf ") + base;
    ASSERT_EQ(system(rm.c_str()), 0);
}

} // namespace
