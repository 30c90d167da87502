// The test by which binding gives a device to a slot; qvtool explains
// binding with this very test.
#pragma once
#include "hid_devices.h"
#include "core/tables.h"

bool DeviceMatchesSlot(const HidDeviceInfo* device, const DeviceSlot* slot);
