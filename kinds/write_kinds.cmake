# lotpick_write_kinds(KINDS_FILE OUT_DIR): reads the error kinds (error_kinds.tsv, whose header
# says its format) and writes the files that kinds/CMakeLists.txt lists into OUT_DIR. A line that
# does not fit the format stops the configuration with its number and what is wrong.
function(lotpick_write_kinds kinds_file out_dir)
  # The fields may not hold a semicolon, so that CMake's lists keep each line whole.
  file(STRINGS ${kinds_file} lines ENCODING UTF-8)
  set(names_inc "// Generated from kinds/error_kinds.tsv by the build: do not edit.\n")
  set(entries_inc "${names_inc}")
  set(py "\"\"\"lotpick's error kinds, generated from kinds/error_kinds.tsv by the build: do not "
         "edit.\"\"\"\n\n# Each kind: (name, identifier, fault, summary, text), where fault is \"type\" "
         "or \"value\".\nKINDS = (\n")
  set(r_names "")
  set(r_identifiers "")
  set(r_faults "")
  set(r_summaries "")
  set(r_texts "")
  set(line_number 0)
  set(count 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z][A-Za-z0-9]*)\t(lotpick:[A-Za-z0-9]+)\t(type|value)\t([^\t\"\\\\]+)\t([^\t\"\\\\]+)$")
      message(FATAL_ERROR "${kinds_file}:${line_number}: a kind is five tab-separated fields: "
        "a name, its identifier (lotpick:Name), type or value, a summary and a text, neither "
        "of them holding a tab, a semicolon, a double quote or a backslash")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(identifier ${CMAKE_MATCH_2})
    set(fault ${CMAKE_MATCH_3})
    set(summary "${CMAKE_MATCH_4}")
    set(text "${CMAKE_MATCH_5}")
    if(NOT identifier STREQUAL "lotpick:${name}")
      message(FATAL_ERROR "${kinds_file}:${line_number}: the identifier of ${name} must be "
                          "lotpick:${name}, not ${identifier}")
    endif()
    math(EXPR count "${count} + 1")
    string(APPEND names_inc "LOTPICK_ERROR_KIND(${name})\n")
    if(fault STREQUAL "type")
      set(fault_value Type)
    else()
      set(fault_value Value)
    endif()
    string(APPEND entries_inc "LOTPICK_ERROR_KIND_ENTRY(${name}, \"${identifier}\", ${fault_value},\n"
                              "  \"${summary}\",\n  \"${text}\")\n")
    string(APPEND py "    (\"${name}\", \"${identifier}\", \"${fault}\",\n"
                     "     \"${summary}\",\n     \"${text}\"),\n")
    foreach(column name identifier fault summary text)
      if(column STREQUAL "summary")
        set(target r_summaries)
      else()
        set(target r_${column}s)
      endif()
      if(NOT "${${target}}" STREQUAL "")
        string(APPEND ${target} ",\n    ")
      endif()
      string(APPEND ${target} "\"${${column}}\"")
    endforeach()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${kinds_file}: no error kind is listed")
  endif()
  string(APPEND py ")\n")
  set(r "# lotpick's error kinds, generated from kinds/error_kinds.tsv by the build: do not edit.\n"
        "# One row a kind, where fault is \"type\" or \"value\".\n"
        "lotpick_error_kinds <- data.frame(\n"
        "  name = c(\n    ${r_names}),\n"
        "  identifier = c(\n    ${r_identifiers}),\n"
        "  fault = c(\n    ${r_faults}),\n"
        "  summary = c(\n    ${r_summaries}),\n"
        "  text = c(\n    ${r_texts}),\n"
        "  stringsAsFactors = FALSE\n)\n")
  string(CONCAT py ${py})
  string(CONCAT r ${r})
  # Written only when changed, so that a reconfiguration rebuilds nothing that did not change.
  file(CONFIGURE OUTPUT ${out_dir}/kind_names.inc CONTENT "${names_inc}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/kind_entries.inc CONTENT "${entries_inc}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/error_kinds.py CONTENT "${py}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/error_kinds.R CONTENT "${r}" @ONLY)
endfunction()
