// The rules by which binding gives the present interfaces to the configured
// slots, each written once and saying why it held or failed: which
// conditions of a slot an interface fails, which interface binding gives a
// slot, and which slot reads an interface that several slots hold. The
// library asks whether a rule held; the tools put the reasons into words.
// Platform-free.
#pragma once
#include "tables.h"

// The fields of one present interface that binding looks at.
struct InterfaceFields {
    uint16_t usage;             // top-level collection usage
    uint16_t usagePage;         // top-level collection usage page
    uint16_t vendorId;          // vendor ID
    uint16_t productId;         // product ID
    bool opened;                // opened, with its capabilities read
    bool hasButtonReportId;     // it has an input button capability
    uint8_t buttonReportId;     // the report ID of the first one
    uint32_t inputReportLength; // bytes of its input reports
};

// The conditions of a slot, one bit each, in the order the tools name them.
enum SlotCondition : uint32_t {
    SLOT_OPENED = 1u << 0,           // the interface opened, with its capabilities
    SLOT_USAGE = 1u << 1,            // its usage is the slot's
    SLOT_USAGE_PAGE = 1u << 2,       // its usage page is the slot's
    SLOT_VENDOR_ID = 1u << 3,        // its vendor ID is the slot's
    SLOT_BUTTON_REPORT_ID = 1u << 4, // it has an input button capability whose
                                     // report ID is the slot's Input Button Report ID
    SLOT_PRODUCT_ID = 1u << 5,    // the slot accepts any product, or its product ID is the slot's
    SLOT_REPORT_LENGTH = 1u << 6, // its input reports are at most MAX_REPORT_LENGTH
                                  // bytes, which a read takes and the matcher evaluates
};
enum { SLOT_CONDITIONS = 7 }; // the conditions above

// The conditions of `slot` that the interface fails, as SlotCondition
// bits; 0 when it fits. An interface that did not open fails SLOT_OPENED
// alone: it has nothing else to compare.
uint32_t MatchSlot(const DeviceSlot* slot, const InterfaceFields* fields);

// What a binding pass asks of its caller. Interfaces are numbered from 0
// in enumeration order.
struct BindingPass {
    void* context;
    // The fields of interface `d`.
    void (*fieldsOf)(void* context, uint32_t d, InterfaceFields* fields);
    // Slot `i` takes interface `d`, which fits it; false when it cannot,
    // and the slot then keeps what it had.
    bool (*take)(void* context, uint32_t d, uint16_t i);
    // At least one slot took interface `d`; null when not needed.
    void (*taken)(void* context, uint32_t d);
};

// Binding's choice: each interface in enumeration order is offered to
// every slot of `table` it fits, and a slot moves on to every later
// interface that fits, so the last interface that fits (and that the slot
// could take) wins.
void RunBindingPass(const DeviceTable* table, uint32_t interfaceCount, const BindingPass* pass);

// True when slots `a` and `b` hold the same interface.
typedef bool (*SameInterface)(void* context, uint16_t a, uint16_t b);

// The slot whose reader reads the interface that slot `i` holds: the first
// slot that holds it, `i` itself when no earlier one does. Two readers on
// one interface would each take whichever report came, under their own
// device numbers, so an interface has one reader, and its reports carry
// that slot's device number.
uint16_t ReadingSlot(uint16_t i, SameInterface same, void* context);
