/* A small Windows console program for the bottle windows' tests: it says hello on standard
 * output, leaves "hello-ran.txt" beside itself, and exits with the status given as its first
 * argument (0 without one). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    wchar_t path[MAX_PATH];
    wchar_t *slash;
    HANDLE f;
    printf("hello from Windows\n");
    fflush(stdout);
    if (GetModuleFileNameW(NULL, path, MAX_PATH) && (slash = wcsrchr(path, L'\\')) != NULL) {
        wcscpy(slash + 1, L"hello-ran.txt");
        f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    return argc > 1 ? _wtoi(argv[1]) : 0;
}
