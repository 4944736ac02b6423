#pragma once
// The editor's faceplate layouts, one per module type, computed on first use.
// The key is the identity of the type's description, not its id: a user type
// registered again has a new description and so gets a new layout. A cached
// description is held, so its address cannot be reused by a later one while
// its entry lives.
#include <map>
#include <memory>

#include "core/module.h"
#include "layout/faceplate.h"

namespace vantorium::editor {

// GUI thread only; a layout handed out is immutable and stays valid for as
// long as the caller holds it, even after the cache is emptied.
class LayoutCache {
public:
    std::shared_ptr<const FaceplateLayout> find(const ModuleInfo& info) const;
    // Keeps the first layout stored for a type; entries are never replaced. A
    // user type's description that its type has replaced is not stored:
    // nothing here could hold it. A description the registry does not know
    // (a test's) must outlive its entry.
    std::shared_ptr<const FaceplateLayout> insert(const ModuleInfo& info, std::shared_ptr<const FaceplateLayout> layout);
    // Forgets every layout, so edited definitions take effect.
    void clear() noexcept { layouts_.clear(); }
    std::size_t size() const noexcept { return layouts_.size(); }

private:
    struct Entry {
        std::shared_ptr<const ModuleInfo> held;  // empty for a built-in type's constant description
        std::shared_ptr<const FaceplateLayout> layout;
    };
    std::map<const ModuleInfo*, Entry> layouts_;
};

// The cached layout of a type; on a miss it is computed with the look of the
// type's registered definition (none for built-in types) and stored.
std::shared_ptr<const FaceplateLayout> layout_for(LayoutCache& cache, const ModuleInfo& info);

}  // namespace vantorium::editor
