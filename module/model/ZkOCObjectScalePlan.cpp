/*
 * Sorts the dialog's names once, at construction, into gains and losses; order and duplicates
 * stay, and unknown names drop out.
 */
#include "model/ZkOCObjectScalePlan.h"

ZkOCObjectScalePlan::ZkOCObjectScalePlan(const std::vector<std::string>& added, const std::vector<std::string>& deleted,
                                         const NameTest& readded, const NameTest& known) {
  for (const std::string& name : added)
    if (known(name)) mGained.push_back(name);
  for (const std::string& name : deleted)
    if (!readded(name) && known(name)) mLost.push_back(name);
}
