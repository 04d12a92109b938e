#!/usr/bin/env bash
# Every function of an x86-64 program that holds an instruction beyond the base set (SSE2) is a
# fast form's own: a strong function of one of the form files given, compiled for the target
# its form names and run only where the processor has it. Any other such function names the
# lie: a copy of an inline function compiled for a form's target that the linker kept, or a
# file compiled with instruction set options of its own.
#   instruction_sets_test.sh PROGRAM FORM_OBJECT...
set -euo pipefail
program=$1
shift

# The forms' own functions, by their symbols' names.
allowed=$(for object in "$@"; do nm --defined-only "$object" | awk '$2 ~ /^[Tt]$/ { print $3 }'; done | sort -u)

# The functions with an instruction of SSE3 or later (SSSE3, SSE4, POPCNT, LZCNT, BMI1/2, ADX,
# AVX, AVX2, AVX-512 and its mask registers), with the first such instruction. TZCNT is left
# out: compilers write a count of trailing zeros of a word known not to be zero as REP BSF, the
# same bytes, which a processor without BMI1 runs as BSF, with the same result.
beyond=$(objdump -d --no-show-raw-insn "$program" | awk '
  /^[0-9a-f]+ <.*>:$/ { function_name = substr($2, 2, length($2) - 3); next }
  /^ +[0-9a-f]+:\t/ {
    text = substr($0, index($0, "\t") + 1)
    sub(/^((data16|cs|ds|rep|repz|repnz|lock|notrack|bnd|addr32) )+/, "", text)
    split(text, words, " ")
    if (words[1] ~ /^(v[a-z0-9]+|k[a-z]+|pshufb|palignr|pmaddubsw|pmulhrsw|ph(add|sub)(s?w|d)|psign[bwd]|pabs[bwd]|popcnt|lzcnt|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|mulx|adcx|adox|lddqu|movddup|movs[hl]dup|h(add|sub)p[sd]|addsubp[sd]|pblend(vb|w)|blendv?p[sd]|ptest|pmin(s[bd]|u[wd])|pmax(s[bd]|u[wd])|pmulld|pmuldq|pcmp(eq|gt)q|packusdw|pmov[sz]x[a-z]+|pextr[bdq]|pinsr[bdq]|crc32[a-z]*|pcmp[ei]str[im]|round[ps][sd]|dpp[sd]|insertps|extractps|movntdqa|mpsadbw|phminposuw)$/ ||
        text ~ /%[yz]mm[0-9]|%k[0-7]/) {
      if (!(function_name in seen)) { seen[function_name] = 1; print function_name "\t" text }
    }
  }' | sort -t "$(printf '\t')" -k1,1)

if [ -z "$beyond" ]; then
  echo "$program: no instruction beyond the base set found; the check sees nothing"
  exit 1
fi
stray=$(join -t "$(printf '\t')" -v 1 <(echo "$beyond") <(echo "$allowed"))
if [ -n "$stray" ]; then
  echo "$program: instructions beyond the base set outside the forms' own code:"
  echo "$stray" | while IFS="$(printf '\t')" read -r name instruction; do
    echo "  $(echo "$name" | c++filt): $instruction"
  done
  exit 1
fi
echo "$program: $(echo "$beyond" | wc -l) functions beyond the base set, all the forms' own"
