/* Writes the bytes of a fixed set of scans on one device to a file, through
 * the engine's public API only. Built for Linux against libZRTL5617.so and
 * for Windows against ZRTL5617.dll, so that the two builds' outputs can be
 * compared byte for byte.
 *
 *     scan_bytes DEVICE OUTPUT
 *
 * Exit code 0 when every scan completed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zrtl5617.h"

typedef struct {
    const char* name;
    int32_t lamp; /* 1 document, 12 film with infrared */
    uint16_t resolution;
    uint8_t bitDepth;
    uint8_t filmScan;
    uint16_t x, y, width, height; /* 1/4800 inch */
} Scan;

/* Document in grey and colour, film in colour, 8 and 16 bits per sample,
 * each calibrated for its resolution on first use. */
static const Scan kScans[] = {
    {"document colour24 300 dpi", 1, 300, 24, 0, 2400, 4800, 9600, 4800},
    {"document gray16 600 dpi", 1, 600, 16, 0, 9600, 19200, 4800, 1600},
    {"document color48 150 dpi", 1, 150, 48, 0, 0, 0, 19200, 9600},
    {"document gray8 150 dpi", 1, 150, 8, 0, 4800, 24000, 9600, 9600},
    {"film color48 1200 dpi", 12, 1200, 48, 1, 10768, 12000, 4800, 2400},
    {"film color24 600 dpi", 12, 600, 24, 1, 9968, 20000, 6400, 4800},
};

static int Fail(const char* scan, const char* step) {
    uint16_t status = 0;
    GetScannerStatus(0, &status);
    fprintf(stderr, "scan_bytes: %s: %s failed with status 0x%04X\n", scan, step, status);
    return 0;
}

/* The engine refuses a new light source while the carriage still travels
 * home from the last scan (0x9601); that ends by itself, so ask again. */
static int SelectLamp(int32_t lamp) {
    for (long attempt = 0; attempt < 100000000L; ++attempt) {
        if (SetLamp(0, lamp)) return 1;
        uint16_t status = 0;
        GetScannerStatus(0, &status);
        if (status != 0x9601) return 0;
    }
    return 0;
}

static int ScanInto(const Scan* s, FILE* out, uint64_t* total) {
    ScanParameters p;
    memset(&p, 0, sizeof p);
    p.XResolution = p.YResolution = s->resolution;
    p.XOrigin = s->x;
    p.YOrigin = s->y;
    p.Width = s->width;
    p.Height = s->height;
    p.BitDepth = s->bitDepth;
    p.FilmScan = s->filmScan;
    if (!SelectLamp(s->lamp)) return Fail(s->name, "SetLamp");
    if (!SetScanParameter(0, &p)) return Fail(s->name, "SetScanParameter");
    uint8_t calibration = 0;
    if (!GetCalibrationStatus(0, &calibration)) return Fail(s->name, "GetCalibrationStatus");
    /* Mode 3 calibrates the resolution that the parameters ask for. */
    if (calibration != 0 && !(DoCalibration(0, s->filmScan, 3, 0) && SetScanParameter(0, &p)))
        return Fail(s->name, "DoCalibration");
    if (!StartScanEx(0, 0)) return Fail(s->name, "StartScanEx");
    DataStatus data;
    if (!GetDataStatus(0, &data) || data.LineBytes == 0) return Fail(s->name, "GetDataStatus");
    uint8_t* line = (uint8_t*)malloc(data.LineBytes);
    int ok = line != NULL;
    while (ok && data.LinesLeft > 0) {
        if (!ReadScan(0, 0, line, data.LineBytes)) {
            ok = Fail(s->name, "ReadScan");
            break;
        }
        ok = fwrite(line, 1, data.LineBytes, out) == data.LineBytes;
        *total += data.LineBytes;
        if (ok && !GetDataStatus(0, &data)) ok = Fail(s->name, "GetDataStatus");
    }
    free(line);
    if (!StopScanEx(0, 0)) return Fail(s->name, "StopScanEx");
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: scan_bytes DEVICE OUTPUT\n");
        return 2;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 2;
    int ok = FindScannerEx(0, argv[1]) ? 1 : Fail("session", "FindScannerEx");
    if (ok && !InitializeScanner(0)) ok = Fail("session", "InitializeScanner");
    uint64_t total = 0;
    for (size_t i = 0; ok && i < sizeof kScans / sizeof kScans[0]; ++i) ok = ScanInto(&kScans[i], out, &total);
    TerminateScanner(0);
    if (fclose(out) != 0) ok = 0;
    printf("scan_bytes: %u scans, %llu bytes%s\n", (unsigned)(sizeof kScans / sizeof kScans[0]),
           (unsigned long long)total, ok ? "" : ", FAILED");
    return ok ? 0 : 1;
}
