#pragma once

#include <string>

#include "html/viewer_pages.hpp"

// The site's folder is korvex-html's own. The site is written into a new folder beside DIR and
// put in place whole: over nothing, over an empty folder, or swapped with an earlier export of
// korvex-html's (known by the mark written into every site), which then goes as a whole. Any
// other DIR (a folder of the user's, a file, a link) is refused and left as it is, and nothing
// is written outside DIR but the new folder beside it, which is gone at the end on every path.
namespace html {

// The mark's file name, in every site.
inline constexpr const char* kSiteMark = ".korvex-html-site";

// Whether `name` is a file korvex-html writes into a site.
bool isSiteFile(const std::string& name);

class SiteFolder {
  public:
    SiteFolder() = default;
    SiteFolder(const SiteFolder&) = delete;
    SiteFolder& operator=(const SiteFolder&) = delete;
    ~SiteFolder();

    // Looks at what stands at `path` and makes the new folder. False with `problem` set.
    bool begin(const std::string& path, Problem& problem);
    // One file of the site, whole, or false with `problem` set.
    bool write(const std::string& name, const std::string& bytes, Problem& problem);
    // Puts the new folder in place at the path.
    bool commit(Problem& problem);

  private:
    enum class Standing { kNothing, kEmpty, kSite };
    bool exchange(Problem& problem);
    void abandon();

    std::string path_;
    std::string leaf_;
    int parent_ = -1;
    int new_ = -1;  // the new folder, for reading its entries and writing files into it
    char newLeaf_[64] = {};
    Standing standing_ = Standing::kNothing;
};

}  // namespace html
