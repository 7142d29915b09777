#pragma once

namespace pellox {

// How the agent touched a file. An edited file never goes back to read.
// Equal and hashed by case (Qt hashes enumerations by their value).
enum class FileTouch { read, edited };

} // namespace pellox
