#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The distinct topic names of a document, each with the first topic of that name: the one
// every jump to the name reaches. Names are compared as the lookup compares them.
namespace checker {

struct FirstOfName {
    std::int32_t node;   // numbers the distinct names in document order, from 0
    std::int32_t topic;  // numbers every index tag in document order, from 0
};

class TopicNames {
  public:
    // Registers the topic; returns the first of its name, which is this one when it is new.
    const FirstOfName& add(std::string_view name, std::int32_t topic);
    const FirstOfName* find(std::string_view name) const;
    std::int32_t count() const { return static_cast<std::int32_t>(names_.size()); }

  private:
    const std::string& key(std::string_view name) const;

    std::unordered_map<std::string, FirstOfName> names_;
    mutable std::string key_;  // reused, so that a lookup allocates nothing once it has grown
};

}  // namespace checker
