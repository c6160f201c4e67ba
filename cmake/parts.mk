# The parts of the show for a Makefile: reads src/parts.txt (what each part is
# built from; see the comment at its top) as CMake does.
#
#   src := /path/to/src
#   include .../cmake/parts.mk
#   objects := $(call part_sources,core pc)   # the parts' .cpp files, sorted
#
# A folder entry stands for every .cpp directly in it, found anew at each run.

parts_file := $(src)/parts.txt
ifeq ($(wildcard $(parts_file)),)
$(error $(parts_file): no such file)
endif

# The PATHs of the entries of part $(1), as written.
part_entries = $(shell sed -e 's/\#.*//' $(parts_file) | \
    awk -v part='$(1)' '$$1 == part && NF == 2 { print $$2 }')

# The .cpp files of parts $(1) (a list), absolute, sorted, each once.
part_sources = $(sort $(foreach p,$(1),$(foreach e,$(call part_entries,$(p)), \
    $(if $(filter %/,$(e)),$(wildcard $(src)/$(e)*.cpp),$(filter %.cpp,$(src)/$(e))))))

# The folders of parts $(1), relative to src/.
part_dirs = $(patsubst %/,%,$(filter %/,$(foreach p,$(1),$(call part_entries,$(p)))))
