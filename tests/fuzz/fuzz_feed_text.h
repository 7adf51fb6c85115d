#pragma once
// Writes a Feed back as JSON, so a decoded answer can be read again and compared.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "notify/feed.h"

namespace lumivaro::fuzz {

inline std::string feed_as_json(const Feed& feed) {
  boost::json::array items;
  for (const Item& item : feed.items()) {
    boost::json::object object;
    object["id"] = item.id;
    object["title"] = item.title;
    object["body"] = item.body;
    if (item.url) {
      object["url"] = *item.url;
    } else {
      object["url"] = nullptr;
    }
    items.push_back(std::move(object));
  }
  boost::json::object root;
  root["last"] = feed.last();
  root["items"] = std::move(items);
  return boost::json::serialize(root);
}

}  // namespace lumivaro::fuzz
