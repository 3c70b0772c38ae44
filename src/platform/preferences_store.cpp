#include "preferences_store.h"

namespace {

std::shared_ptr<PreferencesStore> &sharedStore()
{
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

} // namespace

PreferencesStore *sharedPref()
{
    return sharedStore().get();
}

void setSharedPref(std::shared_ptr<PreferencesStore> store)
{
    sharedStore() = std::move(store);
}
