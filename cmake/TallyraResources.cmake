# Win32 resources of the three deliverables: version records, the program's manifest, and the
# images drawn for the project (resources/images/*.svg) rendered at build time with rsvg-convert
# and packed into icons with ImageMagick. Windows build only.

find_program(TALLYRA_RSVG rsvg-convert REQUIRED)
find_program(TALLYRA_MAGICK NAMES convert-im6.q16 convert REQUIRED)

set(TALLYRA_IMAGES_DIR ${CMAKE_SOURCE_DIR}/resources/images)
set(TALLYRA_RESOURCES_OUT ${CMAKE_BINARY_DIR}/resources)
set(TALLYRA_ICON_SIZES 16 20 24 32 48 256)
set(TALLYRA_COMPANY "Brindlecomb")
set(TALLYRA_PRODUCT "Tallyra")

# tallyra_render_png(<out-var> <svg base name> <size>): <base>-<size>.png, square.
function(tallyra_render_png out base size)
  set(png ${TALLYRA_RESOURCES_OUT}/${base}-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALLYRA_RESOURCES_OUT}
    COMMAND ${TALLYRA_RSVG} --width=${size} --height=${size} --keep-aspect-ratio
            --output=${png} ${TALLYRA_IMAGES_DIR}/${base}.svg
    DEPENDS ${TALLYRA_IMAGES_DIR}/${base}.svg
    VERBATIM)
  set(${out} ${png} PARENT_SCOPE)
endfunction()

# tallyra_render_icon(<out-var> <svg base name>): <base>.ico holding every size of
# TALLYRA_ICON_SIZES (256 as PNG, the others as 32-bit bitmaps).
function(tallyra_render_icon out base)
  set(pngs)
  foreach(size IN LISTS TALLYRA_ICON_SIZES)
    tallyra_render_png(png ${base} ${size})
    list(APPEND pngs ${png})
  endforeach()
  set(ico ${TALLYRA_RESOURCES_OUT}/${base}.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND ${TALLYRA_MAGICK} ${pngs} ${ico}
    DEPENDS ${pngs}
    VERBATIM)
  set(${out} ${ico} PARENT_SCOPE)
endfunction()

# tallyra_version_text(<out-var> <file type VFT_xxx> <subtype> <description> <original file name>):
# the VERSIONINFO record as resource script text.
function(tallyra_version_text out type subtype description filename)
  set(v ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(vs ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(${out} "#include <winver.h>
1 VERSIONINFO
FILEVERSION ${v}
PRODUCTVERSION ${v}
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE ${type}
FILESUBTYPE ${subtype}
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904B0\"
    BEGIN
      VALUE \"CompanyName\", \"${TALLYRA_COMPANY}\"
      VALUE \"FileDescription\", \"${description}\"
      VALUE \"FileVersion\", \"${vs}\"
      VALUE \"InternalName\", \"${filename}\"
      VALUE \"LegalCopyright\", \"Copyright (C) ${TALLYRA_COMPANY}\"
      VALUE \"OriginalFilename\", \"${filename}\"
      VALUE \"ProductName\", \"${TALLYRA_PRODUCT}\"
      VALUE \"ProductVersion\", \"${vs}\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
" PARENT_SCOPE)
endfunction()

# tallyra_add_resources(<target> <name> <resource script text> [DEPENDS files...]): compiles the
# script with windres and links the object straight into the target (an executable or a DLL: a
# static library would drop an object nothing references).
function(tallyra_add_resources target name text)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  set(rc ${TALLYRA_RESOURCES_OUT}/${name}.rc)
  set(obj ${TALLYRA_RESOURCES_OUT}/${name}.rc.obj)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${text}" @ONLY)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${obj}
    DEPENDS ${rc} ${A_DEPENDS}
    VERBATIM)
  add_custom_target(${name}_res DEPENDS ${obj})
  add_dependencies(${target} ${name}_res)
  target_sources(${target} PRIVATE ${obj})
  set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
endfunction()

# tallyra_flag_resources(<text-var> <deps-var>): the circular country flags as RCDATA "FLAG_<code>",
# made at configure time by scripts/circle-flags from the flag set scripts/setup fetches.
function(tallyra_flag_resources text_var deps_var)
  set(src ${CMAKE_SOURCE_DIR}/deps/flag-icons/flags/1x1)
  set(out ${TALLYRA_RESOURCES_OUT}/flags)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "The country flags are missing (${src}): run scripts/setup")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/circle-flags ${src} ${out}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/circle-flags failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/circle-flags)
  file(STRINGS ${out}/flags.txt codes)
  set(text "")
  set(deps "")
  foreach(code IN LISTS codes ITEMS XX)
    string(APPEND text "FLAG_${code} RCDATA \"${out}/FLAG_${code}.svg\"\n")
    list(APPEND deps ${out}/FLAG_${code}.svg)
  endforeach()
  set(${text_var} "${text}" PARENT_SCOPE)
  set(${deps_var} "${deps}" PARENT_SCOPE)
endfunction()
