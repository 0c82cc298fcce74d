/* A small installer for the install engine's tests.
 *   tqsetup [/name NAME] [/exit N]
 * copies itself to "C:\Program Files\NAME\NAME.exe" (NAME defaults to "TQ Fixture") and makes
 * the Start Menu shortcut "NAME\NAME.lnk" (common programs) pointing at the copy with the
 * argument /ran; then exits with N (0 by default), so a test can make an installer fail.
 *   NAME.exe /ran            (the installed program) writes C:\NAME-ran.txt and exits 0
 */
#define COBJMACROS
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <objidl.h>
#include <stdlib.h>

static int make_shortcut(const WCHAR *name, const WCHAR *target, const WCHAR *dir)
{
    WCHAR folder[MAX_PATH], link[MAX_PATH];
    IShellLinkW *sl;
    IPersistFile *pf;
    HRESULT hr;

    if (FAILED(SHGetFolderPathW(NULL, CSIDL_COMMON_PROGRAMS | CSIDL_FLAG_CREATE, NULL, 0, folder)))
        return 4;
    lstrcatW(folder, L"\\");
    lstrcatW(folder, name);
    CreateDirectoryW(folder, NULL);
    lstrcpyW(link, folder);
    lstrcatW(link, L"\\");
    lstrcatW(link, name);
    lstrcatW(link, L".lnk");

    CoInitialize(NULL);
    hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                          (void **)&sl);
    if (FAILED(hr)) return 5;
    IShellLinkW_SetPath(sl, target);
    IShellLinkW_SetArguments(sl, L"/ran");
    IShellLinkW_SetWorkingDirectory(sl, dir);
    IShellLinkW_SetDescription(sl, name);
    IShellLinkW_SetIconLocation(sl, target, 0);
    hr = IShellLinkW_QueryInterface(sl, &IID_IPersistFile, (void **)&pf);
    if (FAILED(hr)) return 6;
    hr = IPersistFile_Save(pf, link, TRUE);
    IPersistFile_Release(pf);
    IShellLinkW_Release(sl);
    CoUninitialize();
    return FAILED(hr) ? 7 : 0;
}

static int ran(const WCHAR *self)
{
    WCHAR path[MAX_PATH] = L"C:\\";
    const WCHAR *base = wcsrchr(self, '\\');
    WCHAR *dot;
    HANDLE f;
    lstrcatW(path, base ? base + 1 : self);
    dot = wcsrchr(path, '.');
    if (dot) *dot = 0;
    lstrcatW(path, L"-ran.txt");
    f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return 8;
    CloseHandle(f);
    return 0;
}

int wmain(int argc, WCHAR **argv)
{
    const WCHAR *name = L"TQ Fixture";
    WCHAR self[MAX_PATH], dir[MAX_PATH], exe[MAX_PATH];
    int status = 0, i, r;

    GetModuleFileNameW(NULL, self, MAX_PATH);
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/ran")) return ran(self);
    for (i = 1; i + 1 < argc; i += 2) {
        if (!lstrcmpiW(argv[i], L"/name")) name = argv[i + 1];
        else if (!lstrcmpiW(argv[i], L"/exit")) status = _wtoi(argv[i + 1]);
    }
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, 0, dir))) return 2;
    lstrcatW(dir, L"\\");
    lstrcatW(dir, name);
    CreateDirectoryW(dir, NULL);
    lstrcpyW(exe, dir);
    lstrcatW(exe, L"\\");
    lstrcatW(exe, name);
    lstrcatW(exe, L".exe");
    if (!CopyFileW(self, exe, FALSE)) return 3;
    r = make_shortcut(name, exe, dir);
    return r ? r : status;
}
