# Embeds resources/l10n/en.json and ja.json into a generated source so the program finds its
# texts wherever it runs.
function(quarn_embed_l10n out folder generated)
  set(bodies)
  foreach(lang en ja)
    set(file ${folder}/${lang}.json)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} content)
    set(body_${lang} "${content}")
  endforeach()
  file(WRITE ${generated}.in
"#include \"base/L10nTables.hpp\"

namespace quarn::L10nTables {

std::string_view english()
{
    return R\"quarn_l10n(${body_en})quarn_l10n\";
}

std::string_view japanese()
{
    return R\"quarn_l10n(${body_ja})quarn_l10n\";
}

}  // namespace quarn::L10nTables
")
  configure_file(${generated}.in ${generated} COPYONLY)
  set(${out} ${generated} PARENT_SCOPE)
endfunction()
