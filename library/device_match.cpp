// The test by which binding gives a device to a slot. In a file of its own
// so that the tools that explain binding use this very test.
#include "device_match.h"

InterfaceFields FieldsOfDevice(const HidDeviceInfo* device) {
    InterfaceFields f = {};
    // A failed opening leaves no preparsed data, and then no capabilities.
    f.opened = device->preparsedData != NULL;
    if (!f.opened)
        return f;
    f.usage = device->caps.Usage;
    f.usagePage = device->caps.UsagePage;
    f.vendorId = device->attributes.VendorID;
    f.productId = device->attributes.ProductID;
    UCHAR reportId = 0;
    f.hasButtonReportId = GetInputButtonReportId(device, &reportId);
    f.buttonReportId = reportId;
    f.inputReportLength = device->caps.InputReportByteLength;
    return f;
}

bool DeviceMatchesSlot(const HidDeviceInfo* device, const DeviceSlot* slot) {
    InterfaceFields fields = FieldsOfDevice(device);
    return MatchSlot(slot, &fields) == 0;
}
