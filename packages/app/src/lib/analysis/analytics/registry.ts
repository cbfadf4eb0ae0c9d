import type { AnalyticDefinition, AnalyticResult, AnalyticRole, AnalyticsContext } from './types';

/** The analytics in a fixed order; that order is the order of every result list. */
export class AnalyticsRegistry {
  readonly #defs: AnalyticDefinition[] = [];
  readonly #byId = new Map<string, AnalyticDefinition>();

  register(def: AnalyticDefinition): this {
    if (this.#byId.has(def.id)) throw new Error(`duplicate analytic id: ${def.id}`);
    this.#byId.set(def.id, def);
    this.#defs.push(def);
    return this;
  }

  registerAll(defs: readonly AnalyticDefinition[]): this {
    for (const def of defs) this.register(def);
    return this;
  }

  get(id: string): AnalyticDefinition | undefined {
    return this.#byId.get(id);
  }

  all(): AnalyticDefinition[] {
    return [...this.#defs];
  }

  byRole(role: AnalyticRole): AnalyticDefinition[] {
    return this.#defs.filter((d) => d.role === role);
  }

  summaryAnalytics(): AnalyticDefinition[] {
    return this.#defs.filter((d) => d.summary);
  }

  /**
   * Analytics do not catch: one that throws fails the whole call. `known` holds values already answered
   * for this same context, by analytic id, taken instead of running those analytics again.
   */
  run(
    ctx: AnalyticsContext,
    list: readonly AnalyticDefinition[] = this.#defs,
    known?: ReadonlyMap<string, unknown>,
  ): AnalyticResult[] {
    return list.map((def) => ({
      id: def.id,
      title: def.title,
      role: def.role,
      value: known?.has(def.id) ? known.get(def.id) : def.run(ctx),
    }));
  }
}
