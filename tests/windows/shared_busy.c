/* Two Windows processes on one scanner through ZRTL5617.dll: the busy flag
 * lives in the DLL's shared section, so a locking export of one process
 * waits while the other is inside one, and the flag of a holder terminated
 * inside an export is taken over by the waiting process.
 *
 * Without arguments this program is the test: it starts itself as "holder"
 * and "waiter", watches the flag in its own mapping of the shared section,
 * and terminates the holder while it is inside DoCalibration, once for each
 * way the holder can be gone (see kCases). Exit code 0 when all held. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "zrtl5617.h"

static int failures = 0;
#define CHECK(cond, what)                                      \
    do {                                                       \
        if (!(cond)) {                                         \
            fprintf(stderr, "shared_busy: FAILED %s\n", what); \
            ++failures;                                        \
        }                                                      \
    } while (0)

/* ---- files as signals between the processes ---- */

static char g_dir[MAX_PATH];

static void PathOf(char* out, const char* name) { snprintf(out, MAX_PATH, "%s\\%s", g_dir, name); }

static int Exists(const char* name) {
    char path[MAX_PATH];
    PathOf(path, name);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void Touch(const char* name) {
    char path[MAX_PATH];
    PathOf(path, name);
    FILE* f = fopen(path, "w");
    if (f) fclose(f);
}

/* Polls every 10 ms for at most limitMs of wall time (a watchdog). */
static int WaitForFile(const char* name, DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (!Exists(name)) {
        if (GetTickCount64() > end) return 0;
        Sleep(10);
    }
    return 1;
}

static void RemoveDirectoryTree(const char* dir) {
    char pattern[MAX_PATH];
    snprintf(pattern, sizeof pattern, "%s\\*", dir);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern, &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            char path[MAX_PATH];
            snprintf(path, sizeof path, "%s\\%s", dir, entry.cFileName);
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(path);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(dir);
}

/* ---- the two sessions ---- */

static ScanParameters Window(void) {
    ScanParameters p;
    memset(&p, 0, sizeof p);
    p.XResolution = p.YResolution = 300;
    p.Width = 4800;
    p.Height = 640; /* 40 lines */
    p.BitDepth = 24;
    return p;
}

static int OpenScanner(void) {
    const ScanParameters p = Window();
    return FindScannerEx(0, "sim:noise=0") && InitializeScanner(0) && SetLamp(0, ZRTL5617_LAMP_DOCUMENT) &&
           SetScanParameter(0, &p);
}

/* Calibrates over and over until it is terminated. */
static int Holder(void) {
    if (!OpenScanner() || !DoCalibration(0, 0, 0, 600)) return 2;
    Touch("holder-ready");
    if (!WaitForFile("holder-go", 60000)) return 3;
    for (;;)
        if (!DoCalibration(0, 0, 0, 600)) return 4;
}

static int Waiter(void) {
    if (!OpenScanner()) return 2;
    Touch("waiter-ready");
    if (!WaitForFile("waiter-go", 60000)) return 3;
    /* The holder is inside its export; what takes no lock still answers. */
    uint16_t status = 0xFFFF;
    uint8_t calibration = 0xEE;
    if (!GetScannerStatus(0, &status) || !GetCalibrationStatus(0, &calibration)) return 5;
    Touch("waiter-calling");
    if (!SetLamp(0, ZRTL5617_LAMP_DOCUMENT)) return 6;
    Touch("waiter-took-over");
    /* The scanner is this process's alone now: calibrate and scan whole. */
    const ScanParameters p = Window();
    if (!DoCalibration(0, 0, 0, 600) || !SetScanParameter(0, &p) || !StartScanEx(0, 0)) return 7;
    DataStatus data;
    if (!GetDataStatus(0, &data) || data.LineBytes != 300 * 3 || data.LinesLeft != 40) return 8;
    uint8_t line[900];
    for (uint32_t i = 0; i < 40; ++i)
        if (!ReadScan(0, 0, line, sizeof line)) return 9;
    if (!StopScanEx(0, 0) || !TerminateScanner(0)) return 10;
    return 0;
}

/* ---- the test ---- */

/* The busy flag as every process sees it: the first bytes of the DLL's
 * shared section hold the shared block, the flag at offset 4. */
static volatile uint32_t* BusyFlag(void) {
    const unsigned char* base = (const unsigned char*)GetModuleHandleA("ZRTL5617.dll");
    if (!base) return NULL;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (memcmp(section->Name, ".zrtshr", 8) == 0 && (section->Characteristics & IMAGE_SCN_MEM_SHARED))
            return (volatile uint32_t*)(base + section->VirtualAddress + 4);
    return NULL;
}

static HANDLE Start(const char* role, HANDLE* thread) {
    char self[MAX_PATH];
    char command[3 * MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    snprintf(command, sizeof command, "\"%s\" %s \"%s\"", self, role, g_dir);
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return NULL;
    *thread = pi.hThread;
    return pi.hProcess;
}

static DWORD ExitCodeOf(HANDLE process, DWORD limitMs) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0) return code;
    GetExitCodeProcess(process, &code);
    return code;
}

/* Suspends the holder's calling thread while the flag is up and checks the
 * flag is still up then: only the holder takes it at this point, so it is
 * caught inside its export. */
static int SuspendInsideAnExport(HANDLE thread, volatile uint32_t* busy) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const ULONGLONG end = GetTickCount64() + 20000;
        while (*busy != 1 && GetTickCount64() < end) Sleep(1);
        if (*busy != 1 || SuspendThread(thread) == (DWORD)-1) return 0;
        if (*busy == 1) return 1;
        ResumeThread(thread);
    }
    return 0;
}

/* How the terminated holder is gone: its handle still open here (the
 * process object lives on), closed (the id names no process), or ended
 * with the exit code that means "still running" to GetExitCodeProcess. */
typedef struct {
    const char* name;
    UINT exitCode;
    int closeHandleFirst;
} KillCase;

static const KillCase kCases[] = {
    {"handle kept", 1, 0},
    {"handle closed", 1, 1},
    {"exit code 259", STILL_ACTIVE, 0},
};

static void KilledHolderIsTakenOver(const KillCase* c, volatile uint32_t* busy) {
    char what[160];
    HANDLE holderThread = NULL, waiterThread = NULL;
    HANDLE holder = Start("holder", &holderThread);
    CHECK(holder != NULL, "start the holder");
    if (!holder) return;
    const int holderReady = WaitForFile("holder-ready", 60000);
    HANDLE waiter = holderReady ? Start("waiter", &waiterThread) : NULL;
    const int waiterReady = waiter && WaitForFile("waiter-ready", 60000);
    if (waiterReady) Touch("holder-go");
    const int caught = waiterReady && SuspendInsideAnExport(holderThread, busy);
    if (caught) Touch("waiter-go");
    const int calling = caught && WaitForFile("waiter-calling", 20000);
    /* While the holder sits inside its export the waiter's locking call
     * does not return. */
    if (calling) Sleep(300);
    const int ranAlongside = Exists("waiter-took-over");

    TerminateProcess(holder, c->exitCode);
    const DWORD holderCode = ExitCodeOf(holder, 10000);
    if (c->closeHandleFirst) {
        CloseHandle(holderThread);
        CloseHandle(holder);
        holder = holderThread = NULL;
    }
    const int tookOver = calling && WaitForFile("waiter-took-over", 10000);
    /* A waiter that never took over waits on; it is not waited for long. */
    const DWORD waiterCode = waiter ? ExitCodeOf(waiter, tookOver ? 60000 : 1000) : 0xFFFFFFFF;
    if (waiter && waiterCode == 0xFFFFFFFF) TerminateProcess(waiter, 99);

    snprintf(what, sizeof what, "[%s] both sessions got ready", c->name);
    CHECK(holderReady && waiterReady, what);
    snprintf(what, sizeof what, "[%s] the holder was caught inside its export", c->name);
    CHECK(caught, what);
    snprintf(what, sizeof what, "[%s] an export that takes no lock answered beside the holder", c->name);
    CHECK(calling, what);
    snprintf(what, sizeof what, "[%s] no locking export ran while the holder was inside one", c->name);
    CHECK(!ranAlongside, what);
    snprintf(what, sizeof what, "[%s] the holder ended with the code it was terminated with", c->name);
    CHECK(holderCode == c->exitCode, what);
    snprintf(what, sizeof what, "[%s] the flag of the terminated holder was taken over", c->name);
    CHECK(tookOver, what);
    snprintf(what, sizeof what, "[%s] the waiter calibrated and scanned whole (exit code 0)", c->name);
    CHECK(waiterCode == 0, what);
    snprintf(what, sizeof what, "[%s] the flag is down afterwards", c->name);
    CHECK(*busy == 0, what);
    if (*busy != 0) *busy = 0; /* keep the next case apart */
    printf("shared_busy: holder terminated inside DoCalibration, %s: %s\n", c->name,
           tookOver && waiterCode == 0 ? "taken over" : "NOT taken over");

    if (holder) CloseHandle(holder);
    if (holderThread) CloseHandle(holderThread);
    if (waiter) CloseHandle(waiter);
    if (waiterThread) CloseHandle(waiterThread);
    static const char* const kSignals[] = {"holder-ready", "holder-go",      "waiter-ready",
                                           "waiter-go",    "waiter-calling", "waiter-took-over"};
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        char path[MAX_PATH];
        PathOf(path, kSignals[i]);
        DeleteFileA(path);
    }
}

int main(int argc, char** argv) {
    if (argc == 3) {
        snprintf(g_dir, sizeof g_dir, "%s", argv[2]);
        if (strcmp(argv[1], "holder") == 0) return Holder();
        if (strcmp(argv[1], "waiter") == 0) return Waiter();
        return 2;
    }
    /* A directory of its own under the Windows temporary directory; the
     * children inherit it as theirs (TMP), so their calibration files stay
     * there too. */
    char temp[MAX_PATH];
    if (!GetTempPathA(sizeof temp, temp)) return 2;
    snprintf(g_dir, sizeof g_dir, "%szrt-shared-busy-%lu", temp, (unsigned long)GetCurrentProcessId());
    if (!CreateDirectoryA(g_dir, NULL)) return 2;
    SetEnvironmentVariableA("TMP", g_dir);

    volatile uint32_t* busy = BusyFlag();
    CHECK(busy != NULL, "ZRTL5617.dll has a shared section");
    if (busy) {
        CHECK(*busy == 0, "the flag is down before any session");
        for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) KilledHolderIsTakenOver(&kCases[i], busy);
    }

    RemoveDirectoryTree(g_dir);
    printf("shared_busy: %s\n", failures ? "FAILED" : "all checks passed");
    return failures ? 1 : 0;
}
