/* The public interface of the IRT planning library for host applications: the six exported
 * entries, declared in the order of their ordinals (1 to 6), with C linkage, and the job result
 * codes. Each call runs one job in the calling thread; jobs must not overlap, and after a buffer
 * job (Preplanning, Scheduling) the host calls irtp_cleanup before the next job of any kind. */
#ifndef IRT_PLANNER_H
#define IRT_PLANNER_H

#if defined(__i386__)
#define IRT_STDCALL __attribute__((stdcall))
#else
#define IRT_STDCALL
#endif

/* The library is built with hidden visibility; only these entries are exported. */
#define IRT_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of a job. */
enum {
  ALL_OK = 0,
  SYNTAX_ERROR = -1,
  SEMANTICAL_ERROR = -2,
  FEASIBILITY_ERROR = -3,
  RESOURCE_ERROR = -4,
  INTERNAL_ERROR = -5,
  MISCELLANEOUS_ERROR = -6,
  WARNINGS_ISSUED = -7
};

/* 1, 2: command-host entries. args is "dir,input,output,error,log" (an empty field is no file);
 * the job runs in dir. A negative result ends the process with that result as exit status. The
 * window handle, instance handle and show flag are not used. IRTRunPreplanner runs a preplanning
 * job, IRTRunScheduler a planning job. */
IRT_EXPORT void IRT_STDCALL IRTRunPreplanner(void* window, void* instance, char* args, int show);
IRT_EXPORT void IRT_STDCALL IRTRunScheduler(void* window, void* instance, char* args, int show);

/* 3, 4: buffer jobs on the input_len bytes at input_xml. The error document (and with output_xml
 * not null the output document) comes back as a heap buffer without terminating zero and its
 * length; the library owns the buffers until irtp_cleanup. Out-parameters are set to null and 0
 * on entry; a null input or a negative length gives RESOURCE_ERROR. */
IRT_EXPORT int IRT_STDCALL Preplanning(const char* input_xml, int input_len, char** output_xml,
                                       int* output_len, char** error_xml, int* error_len);
IRT_EXPORT int IRT_STDCALL Scheduling(const char* input_xml, int input_len, char** output_xml,
                                      int* output_len, char** error_xml, int* error_len);

/* 5: the file job. argv[0] is the program name, the options follow; input and error name files,
 * output and log may be null (no output document; the log goes to standard output). */
IRT_EXPORT int irt_planning(int argc, char** argv, const char* input, const char* output,
                            const char* error, const char* log);

/* 6: releases what the last buffer job kept; a second call does nothing. */
IRT_EXPORT void irtp_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif
