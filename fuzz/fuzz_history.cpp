// The history readers over every element of a page's list, read as fetchHistoryPage reads it.

#include "session_record.h"
#include "fuzz_input.h"
#include "order_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Json> answer = FuzzInput::json(FuzzInput::bytes(data, size));
    if (!answer || !answer->is_object())
        return 0;

    // Every reader on every list, so that one input reaches all three.
    for (const char *listKey : {"data", "order_history"}) {
        const auto list = answer->find(listKey);
        if (list == answer->end() || !list->is_array())
            continue;
        for (const Json &element : *list) {
            if (!element.is_object())
                continue;
            for (const auto reader :
                 {&OrderRecord::fromTransJson, &OrderRecord::fromPADJson,
                  &OrderRecord::fromFoodJson}) {
                try {
                    const OrderRecord record = reader(element);
                    // What the detail list shows of a record.
                    (void)record.createdDateValue().toMSecsSinceEpoch();
                } catch (const RecordError &) {
                }
            }
        }
    }
    return 0;
}
