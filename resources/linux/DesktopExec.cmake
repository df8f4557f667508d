# knackmap_desktop_exec(VAR PATH): PATH as the program of a desktop entry's Exec line. A path with
# characters the entry's command line reserves is quoted, with `"`, `` ` ``, `$` and `\` escaped, and
# the backslashes then escaped again as every string value needs; `%` is doubled.
function(knackmap_desktop_exec var path)
  string(REPLACE "%" "%%" value "${path}")
  if(value MATCHES "[^A-Za-z0-9_./+@%:,=-]")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    # The string value's own escaping: every backslash doubled.
    string(REPLACE "\\" "\\\\" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
