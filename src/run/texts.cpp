/*
 * Fills a translated pattern's places by handing it to Subst.
 */
#include "texts.h"

namespace orvilen::run {

std::string Say(std::string_view translated, std::initializer_list<std::string_view> values) {
  return Subst(translated, values);
}

}  // namespace orvilen::run
