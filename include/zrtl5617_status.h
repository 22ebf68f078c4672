/*
 * The 16-bit status values of the scanner engine: a name and a short text
 * for each value that GetScannerStatus can report. 0 is success; every other
 * value names the one step that failed. No value outside this table is ever
 * produced.
 *
 * ZRTL5617_STATUS_LIST is the one list of the values: the enum below, the
 * lookups below and the engine's own table are all built from it.
 * Header-only: an application needs nothing else to name a status.
 */
#ifndef ZRTL5617_STATUS_H
#define ZRTL5617_STATUS_H

#include <stdint.h>

/* X(Name, value, "text") for every status value, grouped by what fails. */
#define ZRTL5617_STATUS_LIST(X)                                                                                      \
    /* API and transport */                                                                                          \
    X(Ok, 0x0000, "success")                                                                                         \
    X(NoScanActive, 0x0001, "stop: no scan is active")                                                               \
    X(OpenFailed, 0x0101, "open: device path cannot be opened, is not the scanner, or its bus speed cannot be read") \
    X(DeviceActive, 0x9601, "controller reports carriage or scan activity")                                          \
    X(ByteCountNotWholeLines, 0x9701, "read: byte count is not a whole number of lines")                             \
    /* Device set-up and power-up */                                                                                 \
    X(ResetControllerFailed, 0x9B01, "controller reset failed (or control line 6 could not be cleared)")             \
    X(InitControlLinesFailed, 0x9B02, "control line initialisation failed")                                          \
    X(EnableMemoryFailed, 0x9B03, "enabling the controller memory failed")                                           \
    X(InitAuxRegistersFailed, 0x9B05, "auxiliary register initialisation failed")                                    \
    X(InitIndirectRegistersFailed, 0x9B06, "indirect register initialisation failed")                                \
    X(EngineBuffersFailed, 0x9807, "engine buffers could not be allocated")                                          \
    X(Register60Failed, 0x9B08, "register 0x60 bit 0 could not be set or cleared")                                   \
    /* Status reads, lamps and film adapter */                                                                       \
    X(StatusRegisterReadFailed, 0x9B0D, "reading status register 0x46 failed")                                       \
    X(FilmAdapterFirstReadFailed, 0x9B0E, "film adapter detection: first read of control line 8 failed")             \
    X(FilmAdapterLaterReadFailed, 0x9B0F, "film adapter detection: a later read of control line 8 failed")           \
    X(FilmAdapterUnstable, 0x9B10, "film adapter detection: control line 8 did not settle")                          \
    X(NoFilmAdapterForFilmSource, 0x6B01, "film light source selected but no film adapter is connected")             \
    X(NoFilmAdapterForGuideCheck, 0xA601, "film guide check: no film adapter is connected")                          \
    X(FilmGuideNotFound, 0xA600, "film guide check: pattern not found")                                              \
    X(FilmGuideFound, 0xA700, "film guide check: pattern found")                                                     \
    /* Push buttons and self tests */                                                                                \
    X(PushButtonReadFailed, 0x9B0C, "reading the push-button register 0x91 failed")                                  \
    X(SensorTestFirstBufferFailed, 0x980C, "sensor test: first work buffer not obtained")                            \
    X(SensorTestSecondBufferFailed, 0x980D, "sensor test: second work buffer not obtained")                          \
    X(SensorTestTooDark, 0x0A01, "sensor test with light: darkest sample below 28% of the brightest")                \
    X(SensorTestDarkTooBright, 0x0A02, "sensor test without light: brightest sample above 80")                       \
    /* Carriage, film adapter motor and memory scans */                                                              \
    X(HomeSensorBeforeMoveFailed, 0x9B11, "return home: home sensor read before the move failed")                    \
    X(HomeSensorAfterMoveFailed, 0x9B12, "return home: home sensor read after the move failed")                      \
    X(NotAtHomeAfterMove, 0x9B13, "return home: carriage not at home after the move")                                \
    X(MotionEndSet80Failed, 0x9B14, "motion end: setting register 0x80 bit 1 failed")                                \
    X(MotionEndClear11Failed, 0x9B15, "motion end: clearing register 0x11 bit 4 failed")                             \
    X(HomeVerifyFirstReadFailed, 0x9B17, "home and verify: first home sensor read failed")                           \
    X(HomeVerifySecondReadFailed, 0x9B18, "home and verify: second home sensor read failed")                         \
    X(MemoryScanReadFailed, 0x9B19, "memory scan: reading image data failed")                                        \
    X(MotionTimeout, 0x9B1A, "motion end: controller still active after 60 s")                                       \
    X(HomeSensorWrongState, 0x9B1B, "home and verify: home sensor in the wrong state")                               \
    X(MemoryScanCountFailed, 0x9B1D, "memory scan: reading the count of waiting image bytes failed")                 \
    X(MemoryScanSetLine6Failed, 0x9B5F, "memory scan: setting control line 6 failed")                                \
    X(MemoryScanPrepareFailed, 0x9B60, "memory scan: preparing the image read failed")                               \
    X(MemoryScanClearLine6Failed, 0x9B61, "memory scan: clearing control line 6 failed")                             \
    X(ControllerIdleTimeout, 0x9B62, "controller still busy after 60 s")                                             \
    X(MemoryScanSet80Failed, 0x9B63, "memory scan: setting register 0x80 bit 1 at the end failed")                   \
    X(OutOfMemory, 0x9801, "out of memory, or a shading table is missing")                                           \
    X(MemoryScanBufferFailed, 0x9802, "memory scan: result buffer not obtained")                                     \
    X(OriginNotFound, 0xB300, "origin search: reference edge not found")                                             \
    X(FilmLampTooDark, 0xB601, "film lamp check: an area of the lamp image is too dark")                             \
    X(FilmAdapterNotReady, 0x6B02, "film adapter move: no adapter, or its home sensor did not report")               \
    X(FilmMotorC0Bit0Failed, 0x9B64, "film adapter move: register 0xC0 bit 0 set failed")                            \
    X(FilmMotorC2Failed, 0x9B65, "film adapter move: register 0xC2 bits 2-0 failed")                                 \
    X(FilmMotorC0Bit1Failed, 0x9B66, "film adapter move: register 0xC0 bit 1 failed")                                \
    X(FilmMotorC0Bit2Failed, 0x9B67, "film adapter move: register 0xC0 bit 2 failed")                                \
    X(FilmMotorC1Failed, 0x9B68, "film adapter move: register 0xC1 failed")                                          \
    X(FilmMotorC3Bit6Failed, 0x9B69, "film adapter move: register 0xC3 bit 6 failed")                                \
    X(FilmMotorC4C5Failed, 0x9B6A, "film adapter move: registers 0xC4-0xC5 failed")                                  \
    X(FilmMotorC3Bit5SetFailed, 0x9B6B, "film adapter move: register 0xC3 bit 5 set failed")                         \
    X(FilmMotorC3Bit5ClearFailed, 0x9B6C, "film adapter move: register 0xC3 bit 5 clear failed")                     \
    X(FilmMotorC7Bit7Failed, 0x9B6D, "film adapter move: register 0xC7 bit 7 failed")                                \
    X(FilmMotorC3Bit7Failed, 0x9B6E, "film adapter move: register 0xC3 bit 7 failed")                                \
    X(FilmMotorDirectionFailed, 0x9B6F, "film adapter move: direction (register 0xC2) failed")                       \
    X(FilmMotorPositionReadFailed, 0x9B70, "film adapter move: reading the position registers failed")               \
    X(FilmMotorDidNotMove, 0x9B71, "film adapter move: position counter did not move")                               \
    X(FilmMotorHomeReadFailed, 0x9B72, "film adapter move: reading register 0xC7 for the home sensor failed")        \
    X(FilmMotorEndFailed, 0x9B73, "film adapter move: clearing register 0xC0 bit 0 at the end failed")               \
    X(FilmMotorC7ReadFailed, 0x9B74, "film adapter move: reading register 0xC7 failed")                              \
    /* Scan programming: the register write that failed */                                                           \
    X(Reg64Failed, 0x9B25, "scan programming: registers 0x64-0x65")                                                  \
    X(Reg61Failed, 0x9B26, "scan programming: registers 0x61-0x63")                                                  \
    X(Reg50Failed, 0x9B27, "scan programming: register 0x50")                                                        \
    X(ControlLine5Failed, 0x9B28, "scan programming: control line 5")                                                \
    X(ExposureRegistersFailed, 0x9B29, "scan programming: exposure registers 0x51-0x5D")                             \
    X(Reg5EFailed, 0x9B2A, "scan programming: register 0x5E")                                                        \
    X(Reg5FFirstFailed, 0x9B2B, "scan programming: register 0x5F (first write)")                                     \
    X(Reg5FSecondFailed, 0x9B2C, "scan programming: register 0x5F (second write)")                                   \
    X(Reg60BitsFailed, 0x9B2D, "scan programming: register 0x60 bits")                                               \
    X(Reg81Failed, 0x9B2F, "scan programming: register 0x81")                                                        \
    X(Reg82Failed, 0x9B30, "scan programming: register 0x82")                                                        \
    X(Reg83Failed, 0x9B31, "scan programming: registers 0x83-0x84")                                                  \
    X(RegB0Failed, 0x9B34, "scan programming: register 0xB0 bits 3-0")                                               \
    X(WindowRegistersFailed, 0x9B35, "scan programming: window registers 0x07-0x0B")                                 \
    X(ShadingUploadOneFailed, 0x9B36, "scan programming: shading upload, one channel")                               \
    X(ShadingUploadThree0Failed, 0x9B37, "scan programming: shading upload, three channels, channel 0")              \
    X(ShadingUploadThree1Failed, 0x9B38, "scan programming: shading upload, three channels, channel 1")              \
    X(ShadingUploadThree2Failed, 0x9B39, "scan programming: shading upload, three channels, channel 2")              \
    X(ShadingUploadFour0Failed, 0x9B3A, "scan programming: shading upload, four channels, channel 0")                \
    X(ShadingUploadFour1Failed, 0x9B3B, "scan programming: shading upload, four channels, channel 1")                \
    X(ShadingUploadFour2Failed, 0x9B3C, "scan programming: shading upload, four channels, channel 2")                \
    X(ShadingUploadFour3Failed, 0x9B3D, "scan programming: shading upload, four channels, channel 3")                \
    X(Reg10Bits12Failed, 0x9B3E, "scan programming: register 0x10 bits 1, 2")                                        \
    X(Reg11Bit7Failed, 0x9B3F, "scan programming: register 0x11 bit 7")                                              \
    X(Reg11BitsFailed, 0x9B42, "scan programming: register 0x11 bits 5, 6, 3, 2, 1")                                 \
    X(Reg43Failed, 0x9B44, "scan programming: registers 0x43-0x45")                                                  \
    X(Reg11Bit0Failed, 0x9B46, "scan programming: register 0x11 bit 0")                                              \
    X(Reg12Failed, 0x9B47, "scan programming: register 0x12")                                                        \
    X(Reg13Failed, 0x9B48, "scan programming: register 0x13")                                                        \
    X(Reg16Failed, 0x9B49, "scan programming: register 0x16")                                                        \
    X(Reg21Failed, 0x9B4A, "scan programming: register 0x21")                                                        \
    X(Reg22Failed, 0x9B4B, "scan programming: register 0x22")                                                        \
    X(Reg20Failed, 0x9B4C, "scan programming: register 0x20")                                                        \
    X(Reg1DFailed, 0x9B4D, "scan programming: registers 0x1D-0x1F")                                                  \
    X(Reg66Failed, 0x9B4E, "scan programming: registers 0x66-0x68")                                                  \
    X(Reg1AFailed, 0x9B4F, "scan programming: registers 0x1A-0x1C")                                                  \
    X(Reg15Failed, 0x9B50, "scan programming: register 0x15")                                                        \
    X(Reg14Failed, 0x9B51, "scan programming: register 0x14")                                                        \
    X(Reg17Failed, 0x9B52, "scan programming: register 0x17")                                                        \
    X(Reg18Failed, 0x9B54, "scan programming: register 0x18")                                                        \
    X(StartCounterWaitFailed, 0x9B55, "scan start: counter 0x4A-0x4C did not read 0")                                \
    X(Reg11Bit4Failed, 0x9B56, "scan programming: register 0x11 bit 4")                                              \
    X(StartReg60Failed, 0x9B57, "scan start: register 0x60 bit 0")                                                   \
    X(StartReg80Failed, 0x9B58, "scan start: register 0x80 bit 1")                                                   \
    X(StartCommandFailed, 0x9B59, "scan start: start command failed")                                                \
    X(MemoryLayoutFailed, 0x9B5A, "scan programming: memory layout or register 0x01 bit 0")                          \
    X(RegA0Failed, 0x9B5C, "scan programming: registers 0xA0-0xA3 or register 0xB0 bit 3")                           \
    X(Reg10Bit4Failed, 0x9B5D, "scan programming: register 0x10 bit 4")                                              \
    X(Reg10Bit3Failed, 0x9B5E, "scan programming: register 0x10 bit 3")                                              \
    /* Calibration */                                                                                                \
    X(CalibrationComputeFailed, 0xFC02, "calibration: computing the calibration values failed")                      \
    X(LevelThreeChannelsFailed, 0x9BC9, "calibration: three-channel level adjustment did not converge")              \
    X(LevelFourChannelsFailed, 0x9BCA, "calibration: four-channel level adjustment did not converge")                \
    /* Scan pipeline */                                                                                              \
    X(FlatbedXOrigin, 0x970B, "flatbed: x origin above 40768")                                                       \
    X(FlatbedWidth, 0x970C, "flatbed: width below 64 or above 40832")                                                \
    X(FlatbedXEnd, 0x970D, "flatbed: x origin plus width above 40832")                                               \
    X(FlatbedYOrigin, 0x970E, "flatbed: y origin above 56064")                                                       \
    X(FlatbedHeight, 0x970F, "flatbed: height below 64 or above 56128")                                              \
    X(FlatbedYEnd, 0x9710, "flatbed: y origin plus height above 56128")                                              \
    X(FilmResolution, 0x9711, "film: x or y resolution below 300")                                                   \
    X(FilmXOrigin, 0x9712, "film: x origin outside the film area")                                                   \
    X(FilmWidth, 0x9713, "film: width below 64 or above 6400")                                                       \
    X(FilmXEnd, 0x9714, "film: x origin plus width beyond the film area")                                            \
    X(FilmYOrigin, 0x9715, "film: y origin below 9222")                                                              \
    X(FilmHeight, 0x9716, "film: height below 64 or above 43264")                                                    \
    X(FilmYEnd, 0x9717, "film: y origin plus height above 53197")                                                    \
    X(ShadingPrepareFailed, 0xFC01,                                                                                  \
      "preparing the shading data failed, or the stored infrared lines could not be read")                           \
    X(ReaderThreadFailed, 0xFA02, "scan start: reader thread could not be created")                                  \
    X(ScanLine6Failed, 0x9B20, "control line 6 (image transfer) could not be set or cleared")                        \
    X(ScanPrepareReadFailed, 0x9B21, "scan start: preparing the image read failed")                                  \
    X(FilmPositionReadFailed, 0x9B22, "reading the film adapter position failed")                                    \
    X(StopReg80Failed, 0x9B24, "scan stop: setting register 0x80 bit 1 failed")                                      \
    X(BlendLinesFailed, 0x9B0A, "read: reading the lines kept for blending failed")                                  \
    X(DeliverLineFailed, 0x9B0B, "read: delivering a line failed")                                                   \
    X(StopCommandFailed, 0x9B1F, "stop: stop command or drain failed")                                               \
    X(DrainBufferFailed, 0x981F, "stop: drain buffer not obtained")

/* Each list entry becomes one enumerator, named ZRTL5617_STATUS_ followed by its list name and
   holding the list's value. For example, X(MotionTimeout, 0x9B1A, ...) yields
   ZRTL5617_STATUS_MotionTimeout = 0x9B1A, and X(Ok, ...) yields ZRTL5617_STATUS_Ok = 0. The list
   is grouped by what fails, not sorted (0x9807 sits among 0x9Bxx entries), so the enumerators
   cannot serve as indexes or be stepped through. Compare a uint16_t from GetScannerStatus with
   them directly. Both sides promote to int, and the largest value, 0xFC02, fits 16 bits, so
   equality tests lose nothing. */
enum Zrtl5617Status {
/* Token pasting joins the prefix to the entry's name, and the text argument is dropped, so each
   entry adds one "name = value," line with the value exactly as written in the list. The comma
   after the last enumerator is accepted by C99 and C++11. The helper is undefined right after the
   expansion so its name cannot clash with macros in code that includes this header. */
#define ZRTL5617_STATUS_ENUMERATOR(name, value, text) ZRTL5617_STATUS_##name = value,
    /* An enum lets two enumerators share a value, so a duplicated value in the list would pass
       here unnoticed. Only the case labels of the two lookups below reject it. */
    ZRTL5617_STATUS_LIST(ZRTL5617_STATUS_ENUMERATOR)
#undef ZRTL5617_STATUS_ENUMERATOR
};

/* The name of a status value ("FilmXOrigin"), or a null pointer for a value
 * outside the table. */
static inline const char* Zrtl5617StatusName(uint16_t status) {
    /* The argument is promoted to int and matched against each list value as a case label. Every
       value lies between 0x0000 and 0xFC02, so each one can arrive as a 16-bit status. A value
       missing from the list, such as 0x9B09 (between 0x9B08 and 0x9B0A), reaches the default and
       yields a null pointer. The strings returned are literals with static storage: valid for the
       whole program, never to be freed or written. Being static inline, each translation unit that
       includes the header gets its own copy, so nothing has to be linked. */
    switch (status) {
/* The # operator turns the bare list name into a string, without the enumerator prefix. For
   example, X(FilmXOrigin, 0x9712, ...) becomes case 0x9712: return "FilmXOrigin";. The text
   argument is unused here. */
#define ZRTL5617_STATUS_NAME_CASE(name, value, text) \
    case value: return #name;
        /* Expands to one case per list entry. Two entries with the same value would produce
           duplicate case labels and stop the build, which keeps each value naming a single status.
           It also keeps both lookups in step with the enum, since all three expand the same list. */
        ZRTL5617_STATUS_LIST(ZRTL5617_STATUS_NAME_CASE)
#undef ZRTL5617_STATUS_NAME_CASE
    default: return 0;
    }
}

/* A short text for a status value, for error messages, or a null pointer
 * for a value outside the table. */
static inline const char* Zrtl5617StatusText(uint16_t status) {
    /* This is the same switch as the name lookup, returning the third list field instead. 0x0000
       yields "success", not a null pointer, so null means only a value absent from the list. A
       caller formatting a message must handle that null, for example by printing the number in
       hexadecimal, because passing a null pointer to a %s conversion is undefined behaviour. */
    switch (status) {
/* The text argument is a string literal in the list and is returned as is, while the name argument
   is unused here. For example, 0x9B1A gives "motion end: controller still active after 60 s", and
   0x9711 gives "film: x or y resolution below 300". */
#define ZRTL5617_STATUS_TEXT_CASE(name, value, text) \
    case value: return text;
        /* Expands to one case per entry, in list order. The order does not change the result,
           because each case matches exactly one value and no case falls through to the next. */
        ZRTL5617_STATUS_LIST(ZRTL5617_STATUS_TEXT_CASE)
#undef ZRTL5617_STATUS_TEXT_CASE
    default: return 0;
    }
}

#endif /* ZRTL5617_STATUS_H */
