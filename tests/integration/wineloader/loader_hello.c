/* A console program for the loader tests: writes "hello ARG" to its output, waits for a line
 * on its input when its second argument is "wait", writes "to stderr" to its error output and
 * ends with status 7. */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char line[64];
    printf("hello %s\n", argc > 1 ? argv[1] : "");
    fflush(stdout);
    if (argc > 2 && strcmp(argv[2], "wait") == 0 && !fgets(line, sizeof line, stdin))
        return 9;
    fprintf(stderr, "to stderr\n");
    return 7;
}
