#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "html/ending_cleanup.hpp"
#include "html/viewer_pages.hpp"

// The site's folder is korvex-html's own. The site is written into a new folder beside DIR and
// put in place whole: over nothing, over an empty folder, or swapped with an earlier export of
// korvex-html's (known by the mark written into every site), which then goes as a whole. Any
// other DIR (a folder of the user's, a file, a link) is refused and left as it is, and nothing
// is written outside DIR but the new folder beside it, which is gone at the end on every path.
// Each step that renames is one step to an ending signal, which finds DIR holding the earlier
// site or the new one, whole, and removes what is beside it.
namespace html {

// The mark's file name, in every site.
inline constexpr const char* kSiteMark = ".korvex-html-site";

// The record of a site's files that its mark holds, so that a folder is taken for an earlier
// export only while it holds exactly the files that export wrote: their count and two hashes
// of their names that no order of writing changes.
struct SiteFiles {
    std::uint64_t count = 0;
    std::uint64_t hashXor = 0;
    std::uint64_t mixedSum = 0;
    void add(std::string_view name);
};

class SiteFolder {
  public:
    SiteFolder() = default;
    SiteFolder(const SiteFolder&) = delete;
    SiteFolder& operator=(const SiteFolder&) = delete;
    ~SiteFolder();

    // Looks at what stands at `path` and makes the new folder. False with `problem` set.
    bool begin(const std::string& path, Problem& problem);
    // One file of the site, whole, or false with `problem` set.
    bool write(const std::string& name, std::string_view bytes, Problem& problem);
    // Puts the new folder in place at the path.
    bool commit(Problem& problem);

  private:
    enum class Standing { kNothing, kEmpty, kSite };
    enum class Swap { kSwapped, kChanged, kFailed };
    bool placeNew(Problem& problem);
    bool replaceEarlier(Problem& problem);
    Swap swapWithEarlier(int& error);
    bool putBack(bool exchanged);
    // Removes the folder beside DIR, where there is one; false where it stays.
    bool abandon();

    std::string path_;
    std::string leaf_;
    int parent_ = -1;
    // The folder beside DIR that is korvex-html's: the new one until it stands at DIR, then
    // the earlier site; for reading its entries and writing files into it.
    int beside_ = -1;
    char besideLeaf_[kWatchedLeafSize] = {};
    char aside_[kWatchedLeafSize] = {};  // where an earlier site steps aside without an exchange
    Standing standing_ = Standing::kNothing;
    SiteFiles files_;  // every file written into the new folder but the mark
};

// Makes renameat2's flags unavailable, as on a file system without them; tests only.
inline bool withoutRenameFlagsSeam = false;

}  // namespace html
