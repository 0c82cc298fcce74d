/* Stands in for Wine's library in the loader tests: its entry point writes what the process
 * was handed (working folder, arguments, Wine's variables, the descriptors) as lines of
 * "key=value" to its standard output, then ends the process with status 42, or returns when
 * the last argument is "return". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void describe_fd(const char *key, const char *number)
{
    if (!number) {
        printf("%s=unset\n", key);
        return;
    }
    int fd = atoi(number);
    struct stat st;
    int flags = fcntl(fd, F_GETFD);
    const char *kind = fstat(fd, &st) != 0 ? "closed" : S_ISSOCK(st.st_mode) ? "socket" : S_ISFIFO(st.st_mode) ? "pipe" : "other";
    printf("%s=%s cloexec=%d\n", key, kind, flags >= 0 && (flags & FD_CLOEXEC) ? 1 : 0);
}

__attribute__((visibility("default"))) void __wine_main(int argc, char **argv, char **envp)
{
    (void)envp;
    char cwd[4096];
    printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i)
        printf("argv%d=%s\n", i, argv[i]);
    printf("argvnull=%d\n", argv[argc] == NULL);
    const char *names[] = {"WINELOADERNOEXEC", "WINELOADER", "TQ_ALT_LOADER_SOCKET", "TQ_TEST_VALUE", "TQ_TEST_EMPTY"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        const char *value = getenv(names[i]);
        printf("%s=%s\n", names[i], value ? value : "(unset)");
    }
    describe_fd("server", getenv("WINESERVERSOCKET"));
    describe_fd("waitchild", getenv("WINE_WAIT_CHILD_PIPE"));
    describe_fd("stdin", "0");
    fflush(stdout);
    fprintf(stderr, "fake wine writes to its standard error\n");
    if (argc > 1 && strcmp(argv[argc - 1], "return") == 0)
        return;
    exit(42);
}
