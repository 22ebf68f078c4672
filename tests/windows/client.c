/* A Windows application's view of the two DLLs: load them, resolve every
 * export by name and by ordinal, and run a short session on the virtual
 * scanner. Exit code 0 when everything held. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "zrtl5617.h"
/* zrts5617.h is left out: its FrameRect record and the window API of the
 * same name cannot share one translation unit. */

static const char* const kEngineExports[25] = {"DoCalibration",
                                               "FindScannerEx",
                                               "GetADFMode",
                                               "GetAGData",
                                               "GetCalibrationStatus",
                                               "GetKelvoAPIVersion",
                                               "GetDataStatus",
                                               "GetScannerAbilitySize",
                                               "GetScannerAbilityXp",
                                               "GetScannerStatus",
                                               "GetTPUMode",
                                               "InitialButton",
                                               "InitializeScanner",
                                               "ReadPushButton",
                                               "ReadScan",
                                               "SetAGData",
                                               "SetGamma",
                                               "SetLamp",
                                               "SetScanParameter",
                                               "StartScanEx",
                                               "StopScanEx",
                                               "TerminateScanner",
                                               "TestScanner",
                                               "ReadRegister",
                                               "WriteRegister"};

/* Counts every failed CHECK in the process; main turns a nonzero count into exit code 1. The
   do/while(0) lets CHECK stand as a single statement after an unbraced if. */
static int failures = 0;
#define CHECK(cond, what)                                 \
    do {                                                  \
        if (!(cond)) {                                    \
            fprintf(stderr, "client: FAILED %s\n", what); \
            ++failures;                                   \
        }                                                 \
    } while (0)

/* Looks up each export twice, by name and by ordinal i + 1, so the order of the names array must
   match the DLL's ordinal numbering: entry 0 is ordinal 1. A missing name counts one failure; a
   name whose address differs from its ordinal's counts another. */
static void CheckExports(HMODULE module, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        FARPROC byName = GetProcAddress(module, names[i]);
        /* MAKEINTRESOURCEA puts the number in the pointer's low word, which GetProcAddress reads
           as an ordinal rather than a name. */
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        CHECK(byName != NULL, names[i]);
        CHECK(byName == byOrdinal, names[i]);
    }
}

/* Pointer types for calling the exports as __stdcall with the argument lists used below. Every
   call resolves its export again through GetProcAddress. The ZrtHandle argument is 0 in every call
   in this file. */
typedef int32_t(__stdcall* FindFn)(ZrtHandle, const char*);
typedef int32_t(__stdcall* VoidFn)(ZrtHandle);
typedef int32_t(__stdcall* IntFn)(ZrtHandle, int32_t);
typedef int32_t(__stdcall* StatusFn)(ZrtHandle, uint16_t*);
typedef int32_t(__stdcall* ParamFn)(ZrtHandle, const ScanParameters*);
typedef int32_t(__stdcall* DataStatusFn)(ZrtHandle, DataStatus*);
typedef int32_t(__stdcall* CalStatusFn)(ZrtHandle, uint8_t*);
typedef int32_t(__stdcall* CalFn)(ZrtHandle, int32_t, int32_t, int32_t);
typedef int32_t(__stdcall* ReadFn)(ZrtHandle, int32_t, uint8_t*, uint32_t);
typedef int32_t(__stdcall* InitFn)(const char*);

/* Prints the step's name with the engine's current status word, read through GetScannerStatus, and
   adds one failure. */
static void Report(HMODULE engine, const char* step) {
    uint16_t status = 0;
    ((StatusFn)GetProcAddress(engine, "GetScannerStatus"))(0, &status);
    fprintf(stderr, "client: %s failed with status 0x%04X\n", step, status);
    ++failures;
}

/* Runs one session in a fixed order: find, initialize, lamp, parameters, calibration if the engine
   asks for it, start, read, stop, terminate. A failure before the scan starts returns at once, so
   TerminateScanner is skipped in that case. */
static void ShortScan(HMODULE engine) {
    if (!((FindFn)GetProcAddress(engine, "FindScannerEx"))(0, "sim")) return Report(engine, "FindScannerEx");
    if (!((VoidFn)GetProcAddress(engine, "InitializeScanner"))(0)) return Report(engine, "InitializeScanner");
    if (!((IntFn)GetProcAddress(engine, "SetLamp"))(0, 1)) return Report(engine, "SetLamp");
    ScanParameters p;
    memset(&p, 0, sizeof p);
    /* Taken as 1/4800 inch, a width of 4800 at 150 dpi gives 150 pixels, or 450 bytes at 24 bits.
       A height of 960 is 0.2 inch, or 30 lines. The line geometry check expects exactly these
       numbers. */
    p.XResolution = p.YResolution = 150;
    p.Width = 4800;
    p.Height = 960;
    p.BitDepth = 24;
    if (!((ParamFn)GetProcAddress(engine, "SetScanParameter"))(0, &p)) return Report(engine, "SetScanParameter");
    /* A nonzero calibration status makes the session calibrate with film flag 0 and mode 3 before
       it starts the scan. */
    uint8_t cal = 0;
    ((CalStatusFn)GetProcAddress(engine, "GetCalibrationStatus"))(0, &cal);
    if (cal != 0 && !((CalFn)GetProcAddress(engine, "DoCalibration"))(0, 0, 3, 0))
        return Report(engine, "DoCalibration");
    if (!((IntFn)GetProcAddress(engine, "StartScanEx"))(0, 0)) return Report(engine, "StartScanEx");
    DataStatus ds;
    ((DataStatusFn)GetProcAddress(engine, "GetDataStatus"))(0, &ds);
    CHECK(ds.LineBytes == 450 && ds.LinesLeft == 30, "line geometry");
    /* One line buffer is reused for every read, and the data read into it is not examined. */
    uint8_t* line = (uint8_t*)malloc(ds.LineBytes);
    /* The count is taken once, before the loop, because ds is not read again while the lines are
       read. */
    uint32_t lines = ds.LinesLeft;
    for (uint32_t i = 0; i < lines; ++i)
        if (!((ReadFn)GetProcAddress(engine, "ReadScan"))(0, 0, line, ds.LineBytes)) {
            /* The first failed read reports once and ends the loop. Stop and terminate still run
               afterwards. */
            Report(engine, "ReadScan");
            break;
        }
    free(line);
    /* A failed stop is reported, but TerminateScanner is still called. */
    if (!((IntFn)GetProcAddress(engine, "StopScanEx"))(0, 0)) Report(engine, "StopScanEx");
    ((VoidFn)GetProcAddress(engine, "TerminateScanner"))(0);
}

/* Loads both DLLs, checks their export tables, runs the short session, and then checks the
   finder's initializer. */
int main(void) {
    HMODULE engine = LoadLibraryA("ZRTL5617.dll");
    HMODULE finder = LoadLibraryA("ZRTS5617.dll");
    CHECK(engine != NULL, "LoadLibraryA ZRTL5617.dll");
    CHECK(finder != NULL, "LoadLibraryA ZRTS5617.dll");
    /* If either DLL fails to load, the program exits 1 without checking any exports. */
    if (!engine || !finder) return 1;
    CheckExports(engine, kEngineExports, 25);
    /* The finder's exports, listed in ordinal order 1 to 4. */
    static const char* const kFinderExports[4] = {"VORN2_Initialize", "VORN2_SearchOnPreview", "GetLargeFormat",
                                                  "GetSleeveFilmGuideCIS"};
    CheckExports(finder, kFinderExports, 4);
    ShortScan(engine);
    /* The finder's initializer is called with a settings file that does not exist and must answer
       1. */
    CHECK(((InitFn)GetProcAddress(finder, "VORN2_Initialize"))("no-such-settings.txt") == 1,
          "VORN2_Initialize of a missing file answers 1");
    /* Each library is freed only after its last call through a resolved pointer. */
    FreeLibrary(finder);
    FreeLibrary(engine);
    printf("client: %s\n", failures ? "FAILED" : "all checks passed");
    /* Exit code 0 only when no check failed. */
    return failures ? 1 : 0;
}
