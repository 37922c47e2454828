#!/bin/sh
# Writes the seed corpus of one fuzzer into a folder (emptied first):
#   fuzz_program       every behaviour-test and example program, byte for byte; a file of cases ("'=== title"
#                      lines) gives one seed per case, since a case table run as one program stops at its first
#                      error
#   fuzz_program_forms fixed pseudo-random bytes: the choices of the program generator
#   fuzz_parse_date    the date-time texts of seeds/dates.txt, each after the century-split byte '2'
#   fuzz_format        seeds/formats.txt: selector and value, a line end (for the tab), then the format
#   fuzz_input_answer  seeds/input_answers.txt, with \n and \r standing for line ends
#   fuzz_import_*      every data file of the behaviour tests (the NAME.files/ folders: valid and broken files of
#                      every type), byte for byte
# Used as: sh fuzz/seeds.sh FUZZER CORPUS (from the repository's top folder).
set -eu
fuzzer=$1
corpus=$2
rm -rf "$corpus"
mkdir -p "$corpus"

# One seed per line of a list that is neither empty nor a comment; awk writes each line as its own file, turned
# into the seed by the program given.
seed_lines() {
  awk -v corpus="$corpus" -v prefix="$2" -v mode="$3" '
    /^#/ || /^$/ { next }
    {
      line = $0
      if (mode == "tab") sub(/\t/, "\n", line)
      if (mode == "escapes") { gsub(/\\n/, "\n", line); gsub(/\\r/, "\r", line) }
      file = corpus "/seed-" ++n
      printf "%s%s", prefix, line > file
      close(file)
    }' "fuzz/seeds/$1"
}

case "$fuzzer" in
  fuzz_program)
    find tests/programs examples -name '*.tsn' | while read -r program; do
      name=$(echo "$program" | tr / _)
      if head -n 1 "$program" | grep -q "^'=== "; then
        awk -v base="$corpus/$name" '
          /^'"'"'=== / { if (file != "") close(file); file = base "-" ++n }
          { print > file }' "$program"
      else
        cp "$program" "$corpus/$name"
      fi
    done
    ;;
  fuzz_program_forms)
    # The input is the generator's choices, so any bytes will do: 64 fixed pseudo-random strings of 16 to 1024
    # bytes.
    LC_ALL=C awk -v corpus="$corpus" 'BEGIN {
      srand(1225)
      for (n = 1; n <= 64; ++n) {
        file = corpus "/seed-" n
        for (k = 0; k < 16 * n; ++k) printf "%c", 1 + int(rand() * 255) > file
        close(file)
      }
    }'
    ;;
  fuzz_parse_date) seed_lines dates.txt 2 plain ;;
  fuzz_format) seed_lines formats.txt "" tab ;;
  fuzz_input_answer) seed_lines input_answers.txt "" escapes ;;
  fuzz_import_*)
    find tests/programs -path '*.files/*' -type f | while read -r file; do
      cp "$file" "$corpus/$(echo "$file" | tr / _)"
    done
    ;;
  *)
    echo "no seeds for the fuzzer $fuzzer" >&2
    exit 1
    ;;
esac
