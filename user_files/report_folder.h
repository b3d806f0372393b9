#pragma once

#include <string>
#include <vector>

namespace tav {

// The report files that `given` names, in order: a file as it is, and a folder (the report folder of
// a batch job) as its files whose names end in ".csv", in NaturalLess order of their names; what else
// the folder holds, its sub-folders among it, is left out. Throws FileError, naming the folder,
// when a folder cannot be read or holds no such file. A name that is neither is given on as it is, for
// the reader to refuse.
std::vector<std::string> ReportFilesOf(const std::vector<std::string>& given);

}  // namespace tav
