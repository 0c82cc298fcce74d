/*
 * The display-number lock. The server takes the first free display number at or above the
 * requested one, holding "/tmp/.Tamarack<n>-lock". It also listens on the standard socket
 * "/tmp/.X11-unix/X<n>" and on the abstract socket of the same name (which the client library
 * tries first) so that ordinary X clients reach it as ":<n>"; a number that another X server
 * holds there, or whose abstract name another process has bound, is therefore skipped. The
 * abstract name is claimed together with the lock, so that nobody can take it in between.
 */
#include <dix-config.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stddef.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os.h"
#include "opaque.h"
#include "misc.h"

#include "darwin.h"

#define LOCK_DIR "/tmp"
#define LOCK_PREFIX "/.Tamarack"
/* Our own temporary name: a standard X server's "/.tX" file must never be touched. */
#define LOCK_TMP_PREFIX "/.tTamarack"
#define LOCK_SUFFIX "-lock"
#define MAX_DISPLAY 65533
/* The listening sockets' mode: connecting takes write access, which only the user has. */
#define SOCKET_MODE 0600

char LockFile[1024];
Bool StillLocking = FALSE;
Bool nolock = FALSE;

static char displayNumber[12];

#ifndef TQ_SOCKET_DIR
#define TQ_SOCKET_DIR "/tmp/.Tamarack"
#endif
#ifndef TQ_STANDARD_SOCKET_DIR
#define TQ_STANDARD_SOCKET_DIR "/tmp/.X11-unix"
#endif
#ifndef TQ_STANDARD_LOCK_DIR
#define TQ_STANDARD_LOCK_DIR "/tmp"
#endif

static char standardSocketPath[108];
static dev_t standardSocketDev;
static ino_t standardSocketIno;
/* The core's own listening socket "/tmp/.Tamarack/X<n>", as it stood once it was made. */
static char coreSocketPath[108];
static dev_t coreSocketDev;
static ino_t coreSocketIno;
/* The abstract name "@/tmp/.X11-unix/X<n>", bound by LockServer with the lock. */
static int abstractFd = -1;

/* Binds the abstract socket name of display n; -1 with errno EADDRINUSE when it is taken. */
static int
bindAbstractName(long n)
{
    struct sockaddr_un addr;
    socklen_t len;
    int fd, saved;

    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    len = (socklen_t) snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s/X%ld",
                               TQ_STANDARD_SOCKET_DIR, n);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, (struct sockaddr *) &addr, offsetof(struct sockaddr_un, sun_path) + 1 + len) != 0) {
        saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

/* True when another process has bound display n's abstract socket name. */
static Bool
abstractNameTaken(long n)
{
    int fd = bindAbstractName(n);

    if (fd >= 0) {
        close(fd);
        return FALSE;
    }
    return errno == EADDRINUSE;
}

/*
 * A socket folder must be a real folder owned by root or by this user, and others may write to
 * it only when the sticky bit keeps them from moving our sockets away. A missing folder is
 * made with the sticky bit. NULL when the folder can be used, else what is wrong with it.
 */
const char *
DarwinCheckSocketFolder(const char *path, char *why, size_t size)
{
    struct stat st;

    if (lstat(path, &st) != 0) {
        if (errno != ENOENT) {
            snprintf(why, size, "cannot be read: %s", strerror(errno));
            return why;
        }
        /* Made with no rights for others, then opened up: never writable without the bit. */
        if (mkdir(path, 0700) == 0)
            chmod(path, 01777);
        else if (errno != EEXIST) {
            snprintf(why, size, "cannot be created: %s", strerror(errno));
            return why;
        }
        if (lstat(path, &st) != 0) {
            snprintf(why, size, "cannot be read: %s", strerror(errno));
            return why;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        snprintf(why, size, "is not a folder");
        return why;
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        struct passwd *pw = getpwuid(st.st_uid);

        snprintf(why, size, "belongs to user %s (%u), not to root or to you",
                 pw ? pw->pw_name : "?", (unsigned) st.st_uid);
        return why;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        snprintf(why, size, "can be written by other users and has no sticky bit");
        return why;
    }
    return NULL;
}

static void
checkSocketFolders(void)
{
    static const char *const folders[] = { TQ_SOCKET_DIR, TQ_STANDARD_SOCKET_DIR };
    char why[160];
    size_t i;

    for (i = 0; i < sizeof folders / sizeof folders[0]; i++)
        if (DarwinCheckSocketFolder(folders[i], why, sizeof why))
            FatalError("Cannot use the socket folder %s: it %s. Remove it or correct its owner "
                       "and permissions (root, mode 1777).\n", folders[i], why);
}

/* True when a UNIX socket at path accepts a connection. */
static Bool
socketAnswers(const char *path)
{
    struct sockaddr_un addr;
    int fd;
    Bool answers;

    if (strlen(path) >= sizeof addr.sun_path)
        return FALSE;
    /* Never wait on a busy listener: a full backlog still means somebody listens. */
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return FALSE;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path);
    answers = connect(fd, (struct sockaddr *) &addr, sizeof addr) == 0 ||
        errno == EAGAIN || errno == EINPROGRESS;
    close(fd);
    return answers;
}

/*
 * True when something stands at the socket path of display n that this server may not replace:
 * only a socket of this user that nobody answers on is stale and may be removed. A file, a link,
 * a folder or another user's socket was put there by someone else, and clients that connect by
 * the path would reach it: the number is not used.
 */
static Bool
socketPathPlanted(const char *path)
{
    struct stat st;

    if (lstat(path, &st) != 0)
        return errno != ENOENT;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        LogMessageVerb(X_WARNING, 0, "%s is %s; its display number is not used\n", path,
                       S_ISSOCK(st.st_mode) ? "another user's socket" : "not a socket");
        return TRUE;
    }
    return FALSE;
}

/*
 * True when a lock-file path holds something that is not a plain lock of this user that could
 * be in use: a link, a folder, a pipe or another user's file of any kind that cannot be read.
 * Such a lock is never read through, written or removed; the number is skipped.
 */
static Bool
lockPathUnusable(const char *path)
{
    struct stat st;

    if (lstat(path, &st) != 0)
        return errno != ENOENT;
    if (S_ISREG(st.st_mode) && (st.st_uid == geteuid() || access(path, R_OK) == 0))
        return FALSE;
    LogMessageVerb(X_WARNING, 0, "%s is %s; its display number is not used\n", path,
                   S_ISLNK(st.st_mode) ? "a symbolic link" :
                   !S_ISREG(st.st_mode) ? "not a regular file" : "another user's unreadable file");
    return TRUE;
}

/*
 * Opens a lock file for reading without following a link or waiting on a pipe: -1 when it
 * cannot be read or is not a regular file.
 */
static int
openLockForReading(const char *path)
{
    struct stat st;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

/* True when process pid exists (a probe that fails for lack of rights also counts). */
static Bool
processExists(long pid)
{
    return pid > 0 && (kill((pid_t) pid, 0) == 0 || errno != ESRCH);
}

Bool
DarwinDisplayHeldElsewhere(int n)
{
    char path[PATH_MAX];
    char buf[12];
    int fd;

    snprintf(path, sizeof path, "%s/.X%d-lock", TQ_STANDARD_LOCK_DIR, n);
    fd = openLockForReading(path);
    if (fd >= 0) {
        ssize_t got = read(fd, buf, 11);

        close(fd);
        if (got == 11) {
            buf[11] = '\0';
            if (processExists(strtol(buf, NULL, 10)))
                return TRUE;
        }
    }
    snprintf(path, sizeof path, "%s/X%d", TQ_STANDARD_SOCKET_DIR, n);
    if (socketAnswers(path) || abstractNameTaken(n))
        return TRUE;
    if (socketPathPlanted(path))
        return TRUE;
    snprintf(path, sizeof path, "%s/X%d", TQ_SOCKET_DIR, n);
    return socketPathPlanted(path);
}


/* Creates the temporary lock file exclusively: three tries, then remove it and three more. */
static int
createTemporaryLock(const char *tmp)
{
    int round, attempt, fd;

    for (round = 0; round < 2; round++) {
        for (attempt = 0; attempt < 3; attempt++) {
            fd = open(tmp, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                return fd;
            sleep(2);
        }
        if (round == 0)
            unlink(tmp);
    }
    return -1;
}

/* True when the file at path is the one this server made (same device and inode). */
static Bool
sameFile(const char *path, dev_t dev, ino_t ino)
{
    struct stat st;

    return path[0] && lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

/* True when the lock file holds this process's id. */
static Bool
lockIsOurs(void)
{
    char buf[12];
    ssize_t got;
    int fd;

    if (nolock || StillLocking || !LockFile[0])
        return FALSE;
    fd = openLockForReading(LockFile);
    if (fd < 0)
        return FALSE;
    got = read(fd, buf, 11);
    close(fd);
    if (got != 11)
        return FALSE;
    buf[11] = '\0';
    return strtol(buf, NULL, 10) == (long) getpid();
}

void
DarwinRemoveServerFiles(void)
{
    if (lockIsOurs())
        unlink(LockFile);
    if (sameFile(coreSocketPath, coreSocketDev, coreSocketIno))
        unlink(coreSocketPath);
    coreSocketPath[0] = '\0';
    DarwinCloseStandardSocket();
}

/*
 * The process can end while the server still runs: the application's toolkit exits when the
 * host display goes away, without the server's own clean-up. The lock file and the sockets
 * then go at exit, so that the display number is free again.
 */
static void
removeServerFilesAtExit(void)
{
    DarwinRemoveServerFiles();
}

static void
registerExitCleanup(void)
{
    static Bool registered;

    if (!registered && atexit(removeServerFilesAtExit) == 0)
        registered = TRUE;
}

void
LockServer(void)
{
    char tmp[sizeof LockFile];
    long n;

    checkSocketFolders();
    if (nolock)
        return;

    n = strtol(display, NULL, 10);
    if (n < 0 || n > MAX_DISPLAY)
        FatalError("Could not create server lock file: %s\n", LockFile);

    for (;;) {
        Bool haslock = FALSE;
        char pid_str[12];
        int fd, attempt;

        snprintf(displayNumber, sizeof displayNumber, "%ld", n);
        display = displayNumber;

        if (strlen(LOCK_DIR) + strlen(LOCK_TMP_PREFIX) + strlen(displayNumber) +
            strlen(LOCK_SUFFIX) + 1 > sizeof LockFile)
            FatalError("Display name `%s' is too long\n", displayNumber);

        if (DarwinDisplayHeldElsewhere((int) n))
            goto next;
        /* Claimed before the lock: a name bound by someone else in between skips the number. */
        abstractFd = bindAbstractName(n);
        if (abstractFd < 0 && errno == EADDRINUSE)
            goto next;

        snprintf(tmp, sizeof tmp, "%s" LOCK_TMP_PREFIX "%s" LOCK_SUFFIX, LOCK_DIR, displayNumber);
        snprintf(LockFile, sizeof LockFile, "%s" LOCK_PREFIX "%s" LOCK_SUFFIX, LOCK_DIR,
                 displayNumber);
        StillLocking = TRUE;
        /* Planted in place of either file: never written through, the number is skipped. */
        if (lockPathUnusable(tmp) || lockPathUnusable(LockFile))
            goto release;

        fd = createTemporaryLock(tmp);
        if (fd < 0)
            FatalError("Could not create lock file in %s\n", tmp);
        snprintf(pid_str, sizeof pid_str, "%10ld\n", (long) getpid());
        if (write(fd, pid_str, 11) != 11)
            ErrorF("LockServer: could not write %s: %s\n", tmp, strerror(errno));
        fchmod(fd, 0444);
        close(fd);

        for (attempt = 0; attempt < 3 && !haslock; attempt++) {
            char buf[12];
            ssize_t got;
            int lfd;

            if (link(tmp, LockFile) == 0) {
                haslock = TRUE;
                break;
            }
            lfd = openLockForReading(LockFile);
            if (lfd < 0) {
                /* Put there since the check above: not a lock to read, the number is skipped. */
                if (lockPathUnusable(LockFile))
                    break;
                continue;
            }
            got = read(lfd, buf, 11);
            if (got < 11) {
                /* Too short to hold a process id: a bogus lock. */
                close(lfd);
                unlink(LockFile);
                continue;
            }
            buf[11] = '\0';
            close(lfd);
            if (!processExists(strtol(buf, NULL, 10)))
                unlink(LockFile);   /* stale: its server is gone */
        }
        unlink(tmp);

        if (haslock) {
            StillLocking = FALSE;
            registerExitCleanup();
            return;
        }
    release:
        if (abstractFd >= 0) {
            close(abstractFd);
            abstractFd = -1;
        }
    next:
        if (n + 1 > MAX_DISPLAY)
            break;
        n++;
    }
    FatalError("Could not create server lock file: %s\n", LockFile);
}

void
UnlockServer(void)
{
    /* Only a lock this process holds: never one found planted or held by another server. */
    if (lockIsOurs())
        unlink(LockFile);
}

/* ---------------------------------------------------------------- standard socket */

/* Listens on the abstract name claimed with the lock (or claims it now, without a lock). */
static void
listenOnAbstractName(void)
{
    long n = strtol(display, NULL, 10);

    if (abstractFd < 0)
        abstractFd = bindAbstractName(n);
    if (abstractFd < 0) {
        ErrorF("Could not claim the abstract socket @%s/X%ld: %s; clients of :%ld may reach "
               "another process\n", TQ_STANDARD_SOCKET_DIR, n, strerror(errno), n);
        return;
    }
    if (listen(abstractFd, 128) != 0) {
        ErrorF("Could not listen on the abstract socket @%s/X%ld: %s\n",
               TQ_STANDARD_SOCKET_DIR, n, strerror(errno));
        close(abstractFd);
        abstractFd = -1;
        return;
    }
    /* The core owns the descriptor from here on and closes it when the server ends. */
    ListenOnOpenFD(abstractFd, FALSE);
    abstractFd = -1;
}

/* Notes the core's socket of this display, made before the screens, for the clean-up at exit. */
static void
noteCoreSocket(void)
{
    struct stat st;

    snprintf(coreSocketPath, sizeof coreSocketPath, "%s/X%s", TQ_SOCKET_DIR, display);
    if (lstat(coreSocketPath, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) {
        /* The core makes it open to all; only this user's programs may connect. */
        chmod(coreSocketPath, SOCKET_MODE);
        coreSocketDev = st.st_dev;
        coreSocketIno = st.st_ino;
    }
    else
        coreSocketPath[0] = '\0';
    registerExitCleanup();
}

void
DarwinListenOnStandardSocket(void)
{
    struct sockaddr_un addr;
    struct stat st;
    int fd;

    LogMessageVerb(X_INFO, 0, "Tamarack is using display :%s\n", display);
    noteCoreSocket();
    listenOnAbstractName();

    snprintf(standardSocketPath, sizeof standardSocketPath, "%s/X%s", TQ_STANDARD_SOCKET_DIR,
             display);

    if (lstat(standardSocketPath, &st) == 0) {
        if (socketAnswers(standardSocketPath)) {
            ErrorF("Another X server listens on %s; clients reach this one through %s only\n",
                   standardSocketPath, "/tmp/.Tamarack");
            standardSocketPath[0] = '\0';
            return;
        }
        if (S_ISSOCK(st.st_mode))
            unlink(standardSocketPath);
    }

    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ErrorF("Could not create %s: %s\n", standardSocketPath, strerror(errno));
        standardSocketPath[0] = '\0';
        return;
    }
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, standardSocketPath);
    if (bind(fd, (struct sockaddr *) &addr, sizeof addr) != 0 || listen(fd, 128) != 0) {
        ErrorF("Could not listen on %s: %s\n", standardSocketPath, strerror(errno));
        close(fd);
        standardSocketPath[0] = '\0';
        return;
    }
    /* Only this user's programs may connect (the server's access control admits no others). */
    chmod(standardSocketPath, SOCKET_MODE);
    if (stat(standardSocketPath, &st) == 0) {
        standardSocketDev = st.st_dev;
        standardSocketIno = st.st_ino;
    }
    ListenOnOpenFD(fd, FALSE);
}

void
DarwinCloseStandardSocket(void)
{
    struct stat st;

    /* Remove the socket only while it is still the one this server made. */
    if (standardSocketPath[0] && stat(standardSocketPath, &st) == 0 &&
        st.st_dev == standardSocketDev && st.st_ino == standardSocketIno)
        unlink(standardSocketPath);
    standardSocketPath[0] = '\0';
}
