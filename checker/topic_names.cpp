#include "checker/topic_names.hpp"

#include "helpfiles/topic_name.hpp"

namespace checker {

// Letters a to z as capitals, every other byte as it is: equal keys, equal names.
const std::string& TopicNames::key(std::string_view name) const {
    key_.assign(name);
    for (char& c : key_)
        c = static_cast<char>(helpfiles::foldCase(static_cast<unsigned char>(c)));
    return key_;
}

const FirstOfName& TopicNames::add(std::string_view name, std::int32_t topic) {
    auto node = static_cast<std::int32_t>(names_.size());
    return names_.try_emplace(key(name), FirstOfName{node, topic}).first->second;
}

const FirstOfName* TopicNames::find(std::string_view name) const {
    auto found = names_.find(key(name));
    return found == names_.end() ? nullptr : &found->second;
}

}  // namespace checker
