// The test by which binding gives a device to a slot: the fields of an
// opened interface, judged by the core's rule (core/binding_rules.h);
// qvtool explains binding with this very test.
#pragma once
#include "hid_devices.h"
#include "core/binding_rules.h"
#include "core/tables.h"

// The fields of the record that binding looks at.
InterfaceFields FieldsOfDevice(const HidDeviceInfo* device);

// No condition of the slot fails.
bool DeviceMatchesSlot(const HidDeviceInfo* device, const DeviceSlot* slot);
