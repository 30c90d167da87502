// The rules of binding; see binding_rules.h.
#include "binding_rules.h"
#include "matcher.h"

uint32_t MatchSlot(const DeviceSlot* slot, const InterfaceFields* fields) {
    if (!fields->opened)
        return SLOT_OPENED;
    uint32_t failing = 0;
    if (fields->usage != slot->usage)
        failing |= SLOT_USAGE;
    if (fields->usagePage != slot->usagePage)
        failing |= SLOT_USAGE_PAGE;
    if (fields->vendorId != slot->vendorId)
        failing |= SLOT_VENDOR_ID;
    if (!fields->hasButtonReportId || fields->buttonReportId != slot->inputReportId)
        failing |= SLOT_BUTTON_REPORT_ID;
    if (slot->productId != 0 && fields->productId != slot->productId)
        failing |= SLOT_PRODUCT_ID;
    if (fields->inputReportLength > MAX_REPORT_LENGTH)
        failing |= SLOT_REPORT_LENGTH;
    return failing;
}

void RunBindingPass(const DeviceTable* table, uint32_t interfaceCount, const BindingPass* pass) {
    for (uint32_t d = 0; d < interfaceCount; d++) {
        InterfaceFields fields;
        pass->fieldsOf(pass->context, d, &fields);
        bool taken = false;
        for (uint16_t i = 0; i < table->count; i++) {
            if (MatchSlot(&table->slots[i], &fields) == 0 && pass->take(pass->context, d, i))
                taken = true;
        }
        if (taken && pass->taken != nullptr)
            pass->taken(pass->context, d);
    }
}

uint16_t ReadingSlot(uint16_t i, SameInterface same, void* context) {
    for (uint16_t e = 0; e < i; e++) {
        if (same(context, e, i))
            return e;
    }
    return i;
}
