/* sendwndcmd: the window-command tool of a launcher, run inside the bottle. It reads requests on
 * standard input, one per line:
 *     -t TAG -c ID -a COMMAND
 * and answers each with "ID:N\n" on standard output (N 0 for no, 1 for yes). The program's
 * windows are the top-level windows of the processes whose environment holds TQ_WINDOW_TAG=TAG
 * (the launcher gives it to every process it starts), apart from the tool itself and the
 * processes named after -e.
 *   haswindows                     1 when the program has a visible window
 *   activatesystray -h H -m M -s S the tray icon S of window H is clicked (message M)
 *   close                          its visible windows are asked to close; 1 when all did
 *   queryendsession                1 when no window refuses to end the session
 *   endsession / endsessioncancel  the session ends, or does not
 *   shutdown                       what is left of the program ends
 * Options: -n  only windows that are shown count for haswindows and close;
 *          -e NAMES  program names (without ".exe", separated by ";") whose windows never count.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <winternl.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_PIDS 1024
#define MAX_WINDOWS 1024

static BOOL visible_only;
static char excluded[1024];

static DWORD pids[MAX_PIDS];
static int npids;
static HWND windows[MAX_WINDOWS];
static int nwindows;

typedef NTSTATUS(NTAPI *query_fn)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

/* Whether the name (a file name, ".exe" dropped) is in the -e list. */
static BOOL is_excluded(const char *exe)
{
    char name[MAX_PATH], list[1024], *item, *next;
    size_t n;
    lstrcpynA(name, exe, sizeof name);
    n = strlen(name);
    if (n > 4 && !_stricmp(name + n - 4, ".exe"))
        name[n - 4] = 0;
    lstrcpynA(list, excluded, sizeof list);
    for (item = list; item && *item; item = next) {
        next = strchr(item, ';');
        if (next)
            *next++ = 0;
        if (!_stricmp(item, name))
            return TRUE;
    }
    return FALSE;
}

/* The value of TQ_WINDOW_TAG in another process's environment, or -1. */
static long long process_tag(DWORD pid)
{
    static query_fn query;
    PROCESS_BASIC_INFORMATION info;
    /* The process parameters up to Environment (at 0x80 in the 64-bit layout). */
    unsigned char params[0x88];
    void *block;
    PEB peb;
    SIZE_T got;
    WCHAR *env;
    long long tag = -1;
    size_t size = 256 * 1024, i;
    HANDLE process;

    if (!query)
        query = (query_fn)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return -1;
    if (!query || query(process, ProcessBasicInformation, &info, sizeof info, NULL) != 0 ||
        !ReadProcessMemory(process, info.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, params, sizeof params, &got)) {
        CloseHandle(process);
        return -1;
    }
    memcpy(&block, params + 0x80, sizeof block);
    env = calloc(size / sizeof(WCHAR) + 2, sizeof(WCHAR));
    /* Read as much of the block as can be read (it may end before a page boundary). */
    while (env && size >= 4096 && !ReadProcessMemory(process, block, env, size, &got))
        size /= 2;
    if (env && size >= 4096) {
        size_t count = size / sizeof(WCHAR);
        for (i = 0; i < count && env[i];) {
            const WCHAR *entry = env + i;
            size_t len = wcsnlen(entry, count - i);
            if (len > 13 && !wcsncmp(entry, L"TQ_WINDOW_TAG=", 14))
                tag = _wtoi64(entry + 14);
            i += len + 1;
        }
    }
    free(env);
    CloseHandle(process);
    return tag;
}

/* The processes of the tag, apart from this one and the excluded ones. */
static void find_processes(long long tag)
{
    PROCESSENTRY32 entry;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    npids = 0;
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    entry.dwSize = sizeof entry;
    if (Process32First(snapshot, &entry)) {
        do {
            if (entry.th32ProcessID == GetCurrentProcessId() || is_excluded(entry.szExeFile))
                continue;
            if (npids < MAX_PIDS && process_tag(entry.th32ProcessID) == tag)
                pids[npids++] = entry.th32ProcessID;
        } while (Process32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
}

static BOOL CALLBACK add_window(HWND hwnd, LPARAM shown_only)
{
    DWORD pid = 0;
    int i;
    GetWindowThreadProcessId(hwnd, &pid);
    if (shown_only && !IsWindowVisible(hwnd))
        return TRUE;
    for (i = 0; i < npids; i++) {
        if (pids[i] == pid && nwindows < MAX_WINDOWS) {
            windows[nwindows++] = hwnd;
            break;
        }
    }
    return TRUE;
}

static int find_windows(long long tag, BOOL shown_only)
{
    find_processes(tag);
    nwindows = 0;
    EnumWindows(add_window, shown_only);
    return nwindows;
}

static int send_session_message(UINT message, WPARAM wp)
{
    int i, agreed = 1;
    DWORD_PTR result;
    for (i = 0; i < nwindows; i++) {
        if (!SendMessageTimeoutW(windows[i], message, wp, 0, SMTO_ABORTIFHUNG, 5000, &result))
            continue; /* a window that is gone or hung does not hold the session */
        if (message == WM_QUERYENDSESSION && !result)
            agreed = 0;
    }
    return agreed;
}

/* Ends the tagged processes that are still there a moment after the session ended. */
static void end_processes(void)
{
    int i;
    for (i = 0; i < npids; i++) {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pids[i]);
        if (!process)
            continue;
        if (WaitForSingleObject(process, 2000) == WAIT_TIMEOUT)
            TerminateProcess(process, 0);
        CloseHandle(process);
    }
}

static int run_command(long long tag, char *command)
{
    int i, round;
    if (!strcmp(command, "haswindows"))
        return find_windows(tag, visible_only) > 0;
    if (!strncmp(command, "activatesystray ", 16)) {
        long long hwnd = 0, message = 0, id = 0;
        if (sscanf(command + 16, "-h %lld -m %lld -s %lld", &hwnd, &message, &id) != 3)
            return 0;
        PostMessageW((HWND)(LONG_PTR)hwnd, (UINT)message, (WPARAM)id, WM_LBUTTONDOWN);
        PostMessageW((HWND)(LONG_PTR)hwnd, (UINT)message, (WPARAM)id, WM_LBUTTONUP);
        return 1;
    }
    if (!strcmp(command, "close")) {
        find_windows(tag, visible_only);
        for (i = 0; i < nwindows; i++)
            PostMessageW(windows[i], WM_CLOSE, 0, 0);
        /* The windows that agree go away; one that asks the user first stays. */
        for (round = 0; round < 50; round++) {
            if (find_windows(tag, visible_only) == 0)
                return 1;
            Sleep(100);
        }
        return 0;
    }
    if (!strcmp(command, "queryendsession")) {
        find_windows(tag, FALSE);
        return send_session_message(WM_QUERYENDSESSION, 0);
    }
    if (!strcmp(command, "endsession") || !strcmp(command, "endsessioncancel")) {
        find_windows(tag, FALSE);
        send_session_message(WM_ENDSESSION, !strcmp(command, "endsession"));
        return 1;
    }
    if (!strcmp(command, "shutdown")) {
        find_processes(tag);
        end_processes();
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    char line[4096];
    int i;
    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-n"))
            visible_only = TRUE;
        else if (!strcmp(argv[i], "-e") && i + 1 < argc)
            lstrcpynA(excluded, argv[++i], sizeof excluded);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, NULL, _IOFBF, 4096);
    while (fgets(line, sizeof line, stdin)) {
        char id[256] = "", reply[300], *tag_text, *id_text, *command;
        int reply_length;
        long long tag;
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        /* "-t TAG -c ID -a COMMAND" */
        if (strncmp(line, "-t ", 3) || !(id_text = strstr(line, " -c ")) || !(command = strstr(line, " -a "))) {
            fprintf(stderr, "sendwndcmd: not a request: %.200s\n", line);
            continue;
        }
        tag_text = line + 3;
        tag = _atoi64(tag_text);
        *command = 0;
        command += 4;
        lstrcpynA(id, id_text + 4, sizeof id);
        n = run_command(tag, command);
        if (getenv("TQ_LOG"))
            fprintf(stderr, "sendwndcmd: %s for %lld: %d (%d windows, %d processes)\n", command, tag, (int)n,
                    nwindows, npids);
        /* The answer goes out in one write: the launcher reads it as it comes. */
        reply_length = snprintf(reply, sizeof reply, "%s:%d\n", id, (int)n);
        fwrite(reply, 1, (size_t)reply_length, stdout);
        fflush(stdout);
    }
    return 0;
}
