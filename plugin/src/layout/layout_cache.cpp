#include "layout/layout_cache.h"

#include "modules/registry.h"

namespace vantorium::editor {

std::shared_ptr<const FaceplateLayout> LayoutCache::find(const ModuleInfo& info) const {
    const auto it = layouts_.find(&info);
    return it == layouts_.end() ? nullptr : it->second;
}

std::shared_ptr<const FaceplateLayout> LayoutCache::insert(const ModuleInfo& info,
                                                           std::shared_ptr<const FaceplateLayout> layout) {
    return layouts_.try_emplace(&info, std::move(layout)).first->second;
}

std::shared_ptr<const FaceplateLayout> layout_for(LayoutCache& cache, const ModuleInfo& info) {
    if (auto hit = cache.find(info)) return hit;
    // Built-in types have no look; user_type gives none for them.
    const std::shared_ptr<const ModuleDef> def = modules::user_type(info.type_id);
    return cache.insert(info, std::make_shared<const FaceplateLayout>(faceplate_layout(info, def ? &def->look : nullptr)));
}

}  // namespace vantorium::editor
