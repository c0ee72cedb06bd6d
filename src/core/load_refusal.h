// Why the loader refused a texture, as a value that carries the loader's
// own text: a front end that shows boxes shows the text as it stands, a
// batch run puts it in the texture's line.
#ifndef DIDEROZ_CORE_LOAD_REFUSAL_H_
#define DIDEROZ_CORE_LOAD_REFUSAL_H_

#include <string_view>

namespace dideroz {

struct LoadRefusal {
  std::string_view text;
  friend bool operator==(const LoadRefusal&, const LoadRefusal&) = default;
};

// A container whose stream does not inflate, or inflates beyond its bounds.
inline constexpr LoadRefusal kStreamRefused{"error"};
// A plain form the loader cannot read: not square, not a raster format, a
// side it does not rebuild, or fewer bytes than its levels need.
inline constexpr LoadRefusal kHeadRefused{"this file cannot be processed."};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_LOAD_REFUSAL_H_
