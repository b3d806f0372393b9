#!/usr/bin/env bash
# One site a task: task K of the array runs TAV over line K of the sites file, in a working folder of
# its own, and its report goes to the report folder (on a filesystem every node sees). A task that
# ends with status 75 is requeued by Slurm (RequeueExit=75 in slurm.conf) and resumes from its report.
#
#   sbatch --array=1-$(grep -c '' sites.txt)%K tav-sites.sbatch SITES WEB REPORTS WORK [-- TAV-OPTION...]
#
# The wrapper is $TAV_SITE, else tav-site on the PATH; the program is $TAV, else tav (both taken from
# the environment sbatch is called in). One run reached 549 MB of MaxRSS (the program with its web and
# network processes and its virtual display) and used well under one core.
#SBATCH --job-name=tav-sites
#SBATCH --cpus-per-task=1
#SBATCH --mem=800M
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=tav-sites-%A_%a.log
exec "${TAV_SITE:-tav-site}" "$@"
