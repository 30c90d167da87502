// The test by which binding gives a device to a slot. In a file of its own
// so that the tools that explain binding use this very test.
#include "device_match.h"
#include "core/matcher.h"

bool DeviceMatchesSlot(const HidDeviceInfo* device, const DeviceSlot* slot) {
    UCHAR reportId;
    return device->caps.Usage == slot->usage && device->caps.UsagePage == slot->usagePage &&
           device->attributes.VendorID == slot->vendorId &&
           GetInputButtonReportId(device, &reportId) && reportId == slot->inputReportId &&
           (slot->productId == 0 || device->attributes.ProductID == slot->productId) &&
           // a read takes, and the matcher evaluates, no longer report
           device->caps.InputReportByteLength <= MAX_REPORT_LENGTH;
}
