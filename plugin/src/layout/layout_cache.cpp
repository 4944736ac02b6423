#include "layout/layout_cache.h"

#include "modules/registry.h"

namespace vantorium::editor {

std::shared_ptr<const FaceplateLayout> LayoutCache::find(const ModuleInfo& info) const {
    const auto it = layouts_.find(&info);
    return it == layouts_.end() ? nullptr : it->second.layout;
}

std::shared_ptr<const FaceplateLayout> LayoutCache::insert(const ModuleInfo& info,
                                                           std::shared_ptr<const FaceplateLayout> layout) {
    std::shared_ptr<const ModuleInfo> held = modules::shared_info(info.type_id);
    if (held.get() != &info) {
        // A description its type has replaced lives only as long as the
        // modules built with it: once freed its address may come back for
        // another, so it is not stored.
        if (modules::is_user_type(info.type_id)) return layout;
        held.reset();
    }
    return layouts_.try_emplace(&info, Entry{std::move(held), std::move(layout)}).first->second.layout;
}

std::shared_ptr<const FaceplateLayout> layout_for(LayoutCache& cache, const ModuleInfo& info) {
    if (auto hit = cache.find(info)) return hit;
    // Built-in types have no look; user_type gives none for them.
    const std::shared_ptr<const ModuleDef> def = modules::user_type(info.type_id);
    return cache.insert(info, std::make_shared<const FaceplateLayout>(faceplate_layout(info, def ? &def->look : nullptr)));
}

}  // namespace vantorium::editor
