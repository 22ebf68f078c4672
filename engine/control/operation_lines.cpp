/*
 * Raises and lowers the controller lines and register bit that bracket each carriage or scan
 * operation, and reports through `result` which failures end the operation with a status.
 */
#include "engine/control/operation_lines.h"

#include "engine/transport/controller.h"

namespace zrt {

bool RaiseOperationLines(Controller& device, StatusCode& result) {
    result = status::Ok;
    if (!device.setControlLine(11, 1)) return false;
    if (!device.setRegisterField(0x60, 0, 0, 1)) {
        result = status::Register60Failed;
        return false;
    }
    return device.setControlLine(15, 1);
}

bool LowerOperationLines(Controller& device, StatusCode& result, LastLine last) {
    result = status::Ok;
    if (!device.setControlLine(15, 0)) return false;
    if (!device.setRegisterField(0x60, 0, 0, 0)) {
        result = status::Register60Failed;
        return false;
    }
    // With LastLine::Ignored a failed line-11 write still returns true.
    return device.setControlLine(11, 0) || last == LastLine::Ignored;
}

}  // namespace zrt
