#!/usr/bin/env bash
# Placeholder: filled in by its platform's work.
exit 0
